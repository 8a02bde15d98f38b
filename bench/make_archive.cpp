// Builds one archive of the benchmark corpus: a ZT archive made by the
// kit's test encoder from real files, one entry per file, named by the
// file's name and packed with zlib's default level.
//
//   make_archive OUT.zt FILE...
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/encoder.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT.zt FILE...\n", argv[0]);
        return 2;
    }
    std::vector<testkit::ZtEntry> entries;
    for (int i = 2; i < argc; ++i) {
        FILE* in = std::fopen(argv[i], "rb");
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        testkit::Bytes content;
        unsigned char chunk[65536];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
            content.insert(content.end(), chunk, chunk + got);
        std::fclose(in);
        const std::string path = argv[i];
        entries.push_back(testkit::zt_entry(path.substr(path.rfind('/') + 1), content));
    }
    const testkit::Bytes bytes = testkit::build_zt(entries);
    FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
