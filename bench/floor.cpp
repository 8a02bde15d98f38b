// The floor: the work that no converter of an HG-3 file can avoid. It reads
// the file, inflates both streams of every picture with the fastest
// inflater at hand, and writes a file of the BMP's size whose every byte is
// produced once; it decodes nothing. Its buffers come from malloc, the
// picture's with the advice to take huge pages.
//
//   floor FILE.hg3   writes FILE+floorN.bmp beside it for picture N
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/hg3_blocks.h"
#include "bench/inflater.h"

namespace {

// Asks for huge pages behind the picture's buffer (Linux's transparent
// huge pages, where they are enabled on request): the first touch of every
// 4 KiB page is a fault. Only the whole pages inside the block are advised.
void advise_huge_pages(uint8_t* data, size_t size)
{
    constexpr size_t huge_page = size_t(2) << 20;
    constexpr uintptr_t page = 4096;
    if (size < 2 * huge_page)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    bench::Inflater inflater;
    const int fd = ::open(argv[1], O_RDONLY);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return 1;
    const size_t size = size_t(info.st_size);
    uint8_t* file = static_cast<uint8_t*>(std::malloc(size));
    if (!file || ::read(fd, file, size) != ssize_t(size))
        return 1;
    ::close(fd);

    std::string stem = argv[1];
    stem.erase(stem.rfind('.'));
    int index = 0;
    for (const bench::PictureBlock& block : bench::find_picture_blocks(file, size)) {
        uint8_t* data = static_cast<uint8_t*>(std::malloc(block.data_size));
        uint8_t* control = static_cast<uint8_t*>(std::malloc(block.control_size));
        size_t produced = 0;
        if (!data || !control || !inflater.inflate(block.packed_data, block.data_packed_size, data, block.data_size, produced) ||
            !inflater.inflate(block.packed_control, block.control_packed_size, control, block.control_size, produced))
            return 1;
        const size_t bmp_size = 54 + size_t(block.width) * block.bytes_per_pixel * block.height;
        uint8_t* bmp = static_cast<uint8_t*>(std::malloc(bmp_size));
        if (!bmp)
            return 1;
        // The same huge-page advice as rorerar's picture buffers, so that
        // both pay the same for fresh memory. Every byte produced once, from
        // what was inflated.
        advise_huge_pages(bmp, bmp_size);
        std::memset(bmp, data[0] ^ control[0], bmp_size);
        const std::string path = stem + "+floor" + std::to_string(index++) + ".bmp";
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::write(out, bmp, bmp_size) != ssize_t(bmp_size))
            return 1;
        ::close(out);
        std::free(bmp);
        std::free(control);
        std::free(data);
    }
    std::free(file);
    return 0;
}
