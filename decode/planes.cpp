#include "decode/planes.h"

#include <cstddef>

namespace kit {

namespace {

// spread(i) moves bit pair j of i to the two low bits of byte j of a word.
constexpr uint32_t spread(uint32_t i)
{
    return (i & 0x03) | (i & 0x0C) << 6 | (i & 0x30) << 12 | (i & 0xC0) << 18;
}

struct SpreadTables {
    uint32_t plane[4][256];
    constexpr SpreadTables() : plane{}
    {
        for (uint32_t i = 0; i < 256; ++i) {
            plane[0][i] = spread(i) << 6;
            plane[1][i] = spread(i) << 4;
            plane[2][i] = spread(i) << 2;
            plane[3][i] = spread(i);
        }
    }
};

constexpr SpreadTables spread_tables;

} // namespace

Error unpack_planes(const uint8_t* expanded, uint32_t length, uint8_t* out, uint32_t width, uint32_t height,
                    uint32_t bytes_per_pixel)
{
    // row_bytes * height can pass 64 bits, so divide instead of multiplying.
    const uint64_t row_bytes = uint64_t(width) * bytes_per_pixel;
    if (row_bytes != 0 && height > length / row_bytes)
        return Error::expanded_shorter_than_rows;

    const uint32_t q = length >> 2;
    const uint8_t* plane0 = expanded;
    const uint8_t* plane1 = expanded + q;
    const uint8_t* plane2 = expanded + 2 * size_t(q);
    const uint8_t* plane3 = expanded + 3 * size_t(q);
    const auto& t = spread_tables.plane;
    for (size_t k = 0, position = 0; position < length; ++k, position += 4) {
        const uint32_t word = t[0][plane0[k]] | t[1][plane1[k]] | t[2][plane2[k]] | t[3][plane3[k]];
        const size_t bytes = length - position < 4 ? length - position : 4;
        for (size_t j = 0; j < bytes; ++j)
            out[position + j] = zigzag_byte(uint8_t(word >> (8 * j)));
    }

    if (height == 0)
        return Error::none;
    const size_t row = size_t(row_bytes);
    for (size_t i = bytes_per_pixel; i < row; ++i)
        out[i] = uint8_t(out[i] + out[i - bytes_per_pixel]);
    for (uint32_t r = 1; r < height; ++r) {
        uint8_t* current = out + size_t(r) * row;
        const uint8_t* above = current - row;
        for (size_t i = 0; i < row; ++i)
            current[i] = uint8_t(current[i] + above[i]);
    }
    return Error::none;
}

} // namespace kit
