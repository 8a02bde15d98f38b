#include "decode/planes.h"

#include <algorithm>
#include <cstddef>

#include "common/byte_buffer.h"

namespace kit {

namespace {

// spread(i) moves bit pair j of i to the two low bits of byte j of a word.
constexpr uint32_t spread(uint32_t i)
{
    return (i & 0x03) | (i & 0x0C) << 6 | (i & 0x30) << 12 | (i & 0xC0) << 18;
}

// The four planes' bit pairs land on disjoint bits of a group's word, so
// the zigzag mapping, (b >> 1) ^ (b & 1 ? 0xFF : 0) in every byte b, can be
// applied to each plane's part on its own and the parts combined with XOR:
// the shift moves every part within its bytes, and the mask depends on
// bit 0 of each byte, which only plane 3 supplies.
constexpr uint32_t shift_bytes_right(uint32_t word)
{
    return (word >> 1) & 0x7F7F7F7F;
}

struct MappedSpreadTables {
    uint32_t plane[4][256];
    constexpr MappedSpreadTables() : plane{}
    {
        for (uint32_t i = 0; i < 256; ++i) {
            plane[0][i] = shift_bytes_right(spread(i) << 6);
            plane[1][i] = shift_bytes_right(spread(i) << 4);
            plane[2][i] = shift_bytes_right(spread(i) << 2);
            plane[3][i] = shift_bytes_right(spread(i)) ^ (spread(i) & 0x01010101) * 0xFF;
        }
    }
};

constexpr MappedSpreadTables mapped_tables;

struct Planes {
    const uint8_t* plane[4];

    // The four mapped bytes of group k, the first in bits 7 to 0.
    uint32_t group(size_t k) const
    {
        const auto& t = mapped_tables.plane;
        return t[0][plane[0][k]] ^ t[1][plane[1][k]] ^ t[2][plane[2][k]] ^ t[3][plane[3][k]];
    }
};

// Writes the mapped interleave of output bytes begin to end.
void interleave(const Planes& planes, uint8_t* out, size_t begin, size_t end)
{
    // Bytes before the first whole group and after the last one.
    const size_t first_group = std::min((begin + 3) / 4, end / 4);
    const size_t last_group = end / 4;
    for (size_t i = begin; i < std::min(end, first_group * 4); ++i)
        out[i] = uint8_t(planes.group(i / 4) >> (8 * (i % 4)));
    for (size_t k = first_group; k < last_group; ++k)
        store_le32(out + 4 * k, planes.group(k));
    for (size_t i = std::max(begin, last_group * 4); i < end; ++i)
        out[i] = uint8_t(planes.group(i / 4) >> (8 * (i % 4)));
}

// Each byte adds the byte above it; the rows do not overlap, which lets
// the compiler add many bytes at once.
void add_row_above(uint8_t* __restrict row, const uint8_t* __restrict above, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        row[i] = uint8_t(row[i] + above[i]);
}

// Rows are reconstructed in slices of about this many bytes right after
// their interleave, while the slice and the row above it are in the cache.
constexpr size_t slice_bytes = 32 * 1024;

} // namespace

Error unpack_planes(const uint8_t* expanded, uint32_t length, uint8_t* out, uint32_t width, uint32_t height,
                    uint32_t bytes_per_pixel)
{
    // row_bytes * height can pass 64 bits, so divide instead of multiplying.
    const uint64_t row_bytes = uint64_t(width) * bytes_per_pixel;
    if (row_bytes != 0 && height > length / row_bytes)
        return Error::expanded_shorter_than_rows;

    const size_t q = length >> 2;
    const Planes planes{{expanded, expanded + q, expanded + 2 * q, expanded + 3 * q}};
    const size_t row = size_t(row_bytes);
    const size_t rows_end = row * height;

    if (row != 0 && height != 0) {
        // First row: each byte adds the reconstructed byte one pixel to its left.
        interleave(planes, out, 0, row);
        for (size_t i = bytes_per_pixel; i < row; ++i)
            out[i] = uint8_t(out[i] + out[i - bytes_per_pixel]);
        // Later rows: each byte adds the reconstructed byte above it.
        const size_t rows_per_slice = std::max<size_t>(1, slice_bytes / row);
        for (size_t r = 1; r < height; r += rows_per_slice) {
            const size_t slice_end = std::min<size_t>(height, r + rows_per_slice);
            interleave(planes, out, r * row, slice_end * row);
            for (size_t s = r; s < slice_end; ++s)
                add_row_above(out + s * row, out + (s - 1) * row, row);
        }
    }
    // Bytes past the last row keep their mapped values.
    interleave(planes, out, rows_end, length);
    return Error::none;
}

} // namespace kit
