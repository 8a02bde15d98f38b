// The floor of zadero: the work that no extractor of a ZT archive can
// avoid. It reads the archive, inflates every entry with the fastest
// inflater at hand into a buffer of its declared size, and writes the
// inflated bytes to a file of their own; it checks nothing beyond what the
// inflater reports and builds no names beyond a number.
//
//   zt_floor FILE.zt   writes FILE+floorN beside it for entry N
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/inflater.h"

namespace {

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    bench::Inflater inflater;
    const int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0)
        return 1;
    std::string stem = argv[1];
    stem.erase(stem.rfind('.'));
    uint8_t header[284];
    for (int index = 0; ::read(fd, header, sizeof header) == ssize_t(sizeof header); ++index) {
        const uint32_t packed_size = le32(header + 276);
        const uint32_t size = le32(header + 280);
        if (packed_size == 0)
            continue;
        uint8_t* packed = static_cast<uint8_t*>(std::malloc(packed_size));
        uint8_t* out = static_cast<uint8_t*>(std::malloc(size ? size : 1));
        size_t produced = 0;
        if (!packed || !out || ::read(fd, packed, packed_size) != ssize_t(packed_size) ||
            !inflater.inflate(packed, packed_size, out, size, produced))
            return 1;
        std::free(packed);
        const std::string path = stem + "+floor" + std::to_string(index);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file < 0 || ::write(file, out, produced) != ssize_t(produced) || ::close(file) != 0)
            return 1;
        std::free(out);
    }
    ::close(fd);
    return 0;
}
