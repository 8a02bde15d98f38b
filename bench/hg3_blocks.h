// Finds the encoded picture blocks of an HG-3 file held in memory, for the
// floor program and the stage benchmarks. It knows only the layout that the
// corpus builder writes: no checks beyond staying inside the bytes.
//
// Layout: a 20-byte leading block (12-byte file header and the first
// frame's 8-byte header), then per frame a "stdinfo" tag (16-byte tag
// header, 40-byte content: width, height, bit depth ...) and further tags,
// each a 16-byte header (8-byte name, index of the next tag or 0, content
// length) and its content; an 8-byte frame header precedes every later
// frame. An encoded picture's content is a 24-byte header whose words at 8,
// 12, 16 and 20 are packed size 1, size 1, packed size 2 and size 2,
// followed by the two zlib streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

inline uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct PictureBlock {
    uint32_t width = 0, height = 0, bytes_per_pixel = 0;
    const uint8_t* packed_data = nullptr;
    uint32_t data_packed_size = 0, data_size = 0;
    const uint8_t* packed_control = nullptr;
    uint32_t control_packed_size = 0, control_size = 0;
};

inline std::vector<PictureBlock> find_picture_blocks(const uint8_t* file, size_t size)
{
    std::vector<PictureBlock> blocks;
    if (size < 20 || std::memcmp(file, "HG-3", 4) != 0)
        return blocks;
    size_t at = 20;
    while (at + 56 <= size && std::memcmp(file + at, "stdinfo", 7) == 0) {
        const uint8_t* info = file + at + 16;
        uint32_t next = le32(file + at + 8);
        at += 56;
        while (next != 0 && at + 16 <= size) {
            const uint8_t* tag = file + at;
            next = le32(tag + 8);
            const uint32_t length = le32(tag + 12);
            at += 16;
            if (std::memcmp(tag, "img", 3) == 0 && at + 24 <= size) {
                const uint8_t* header = file + at;
                PictureBlock block;
                block.width = le32(info);
                block.height = le32(info + 4);
                block.bytes_per_pixel = le32(info + 8) >> 3;
                block.data_packed_size = le32(header + 8);
                block.data_size = le32(header + 12);
                block.control_packed_size = le32(header + 16);
                block.control_size = le32(header + 20);
                block.packed_data = header + 24;
                block.packed_control = block.packed_data + block.data_packed_size;
                if (size_t(block.packed_control - file) + block.control_packed_size > size)
                    return blocks;
                blocks.push_back(block);
            }
            at += length;
        }
        at += 8;
    }
    return blocks;
}

} // namespace bench
