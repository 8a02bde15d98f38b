#include "decode/planes.h"

#include <algorithm>
#include <cstddef>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The mapped byte at output position i.
uint8_t mapped_byte(const Planes& planes, size_t i)
{
    return uint8_t(planes.group(i / 4) >> (8 * (i % 4)));
}

#ifdef __SSE2__
// Groups first to last, sixteen at a time; returns the first group left.
//
// A group's plane bytes, as the word p3 | p2 << 8 | p1 << 16 | p0 << 24,
// are a 4 by 4 matrix of bit pairs: row r is byte r, column j bit pair j.
// The group's output byte j is column j with plane 0 on top, so the
// interleave is the transpose of that matrix: exchanging the off-diagonal
// pairs within each 2 by 2 block (6 bits apart), then the off-diagonal
// blocks (12 bits apart). The zigzag mapping follows byte by byte.
size_t interleave_sixteen_groups(const Planes& planes, uint8_t*& dest, size_t first, size_t last)
{
    const __m128i pairs = _mm_set1_epi32(0x00CC00CC);
    const __m128i blocks = _mm_set1_epi32(0x0000F0F0);
    const __m128i low_seven = _mm_set1_epi8(0x7F);
    const __m128i one = _mm_set1_epi8(1);
    size_t k = first;
    for (; k + 16 <= last; k += 16) {
        __m128i p[4];
        for (int i = 0; i < 4; ++i)
            p[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.plane[i] + k));
        const __m128i low_32 = _mm_unpacklo_epi8(p[3], p[2]);
        const __m128i high_32 = _mm_unpackhi_epi8(p[3], p[2]);
        const __m128i low_10 = _mm_unpacklo_epi8(p[1], p[0]);
        const __m128i high_10 = _mm_unpackhi_epi8(p[1], p[0]);
        const __m128i words[4] = {_mm_unpacklo_epi16(low_32, low_10), _mm_unpackhi_epi16(low_32, low_10),
                                  _mm_unpacklo_epi16(high_32, high_10), _mm_unpackhi_epi16(high_32, high_10)};
        for (__m128i w : words) {
            __m128i t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi32(w, 6), w), pairs);
            w = _mm_xor_si128(w, _mm_xor_si128(t, _mm_slli_epi32(t, 6)));
            t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi32(w, 12), w), blocks);
            w = _mm_xor_si128(w, _mm_xor_si128(t, _mm_slli_epi32(t, 12)));
            const __m128i odd = _mm_cmpeq_epi8(_mm_and_si128(w, one), one);
            w = _mm_xor_si128(_mm_and_si128(_mm_srli_epi16(w, 1), low_seven), odd);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), w);
            dest += 16;
        }
    }
    return k;
}
#endif

// Writes the mapped interleave of output bytes begin to end to dest.
void interleave(const Planes& planes, uint8_t* dest, size_t begin, size_t end)
{
    // Bytes before the first whole group and after the last one.
    size_t first_group = std::min((begin + 3) / 4, end / 4);
    const size_t last_group = end / 4;
    for (size_t i = begin; i < std::min(end, first_group * 4); ++i)
        *dest++ = mapped_byte(planes, i);
#ifdef __SSE2__
    first_group = interleave_sixteen_groups(planes, dest, first_group, last_group);
#endif
    for (size_t k = first_group; k < last_group; ++k, dest += 4)
        store_le32(dest, planes.group(k));
    for (size_t i = std::max(begin, last_group * 4); i < end; ++i)
        *dest++ = mapped_byte(planes, i);
}

// Each byte adds the byte above it; the rows do not overlap, which lets
// the compiler add many bytes at once.
void add_row_above(uint8_t* __restrict row, const uint8_t* __restrict above, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        row[i] = uint8_t(row[i] + above[i]);
}

} // namespace

Error check_rows_fit(uint32_t length, uint32_t width, uint32_t height, uint32_t bytes_per_pixel)
{
    // row_bytes * height can pass 64 bits, so divide instead of multiplying.
    const uint64_t row_bytes = uint64_t(width) * bytes_per_pixel;
    return row_bytes == 0 || height <= length / row_bytes ? Error::none : Error::expanded_shorter_than_rows;
}

PlaneUnpacker::PlaneUnpacker(PlaneWindows& windows, uint32_t length, uint32_t width, uint32_t height,
                             uint32_t bytes_per_pixel)
    : windows_(windows), length_(length), height_(height), bytes_per_pixel_(bytes_per_pixel)
{
    rows_fit_ = check_rows_fit(length, width, height, bytes_per_pixel) == Error::none;
    row_bytes_ = size_t(uint64_t(width) * bytes_per_pixel);
    surplus_position_ = rows_fit_ ? row_bytes_ * height : length_;
}

Error PlaneUnpacker::check() const
{
    return rows_fit_ ? Error::none : Error::expanded_shorter_than_rows;
}

void PlaneUnpacker::interleave_range(uint8_t* dest, size_t begin, size_t end)
{
    // Positions within a window count from its first group; they keep
    // their place in the group.
    while (begin < end) {
        const PlaneWindow w = windows_.window(begin / 4);
        const size_t offset = w.first_group * 4;
        const size_t stop = std::min(end, offset + w.groups * 4);
        interleave(Planes{{w.plane[0], w.plane[1], w.plane[2], w.plane[3]}}, dest, begin - offset, stop - offset);
        dest += stop - begin;
        begin = stop;
    }
}

void PlaneUnpacker::next_rows(uint8_t* out, size_t stride, uint32_t count)
{
    const size_t row = row_bytes_;
    if (row == 0) {
        rows_done_ += count;
        return;
    }
    // Each row is reconstructed right after its interleave, while it and
    // the row above are in the cache.
    for (uint32_t i = 0; i < count; ++i, ++rows_done_) {
        uint8_t* dest = out + i * stride;
        const size_t begin = size_t(rows_done_) * row;
        interleave_range(dest, begin, begin + row);
        if (rows_done_ == 0) {
            // The first row: each byte adds the reconstructed byte one pixel to its left.
            for (size_t k = bytes_per_pixel_; k < row; ++k)
                dest[k] = uint8_t(dest[k] + dest[k - bytes_per_pixel_]);
        } else {
            add_row_above(dest, dest - stride, row);
        }
    }
}

void PlaneUnpacker::next_surplus(uint8_t* out, size_t count)
{
    interleave_range(out, surplus_position_, surplus_position_ + count);
    surplus_position_ += count;
}

} // namespace kit
