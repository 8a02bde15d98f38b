#include "decode/planes.h"

#include <algorithm>
#include <cstddef>

#include "base/byte_buffer.h"
#include "decode/plane_vectors.h"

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


// Groups one at a time, from the tables.
void groups_scalar(const uint8_t* const* plane, size_t groups, uint8_t* out, const uint8_t* above)
{
    const Planes planes{{plane[0], plane[1], plane[2], plane[3]}};
    for (size_t k = 0; k < groups; ++k, out += 4) {
        uint32_t word = planes.group(k);
        if (above) {
            // Four bytes added at once, with no carry from one to the next.
            const uint32_t upper = load_le32(above + 4 * k);
            word = ((word & 0x7F7F7F7F) + (upper & 0x7F7F7F7F)) ^ ((word ^ upper) & 0x80808080);
        }
        store_le32(out, word);
    }
}

#ifdef KIT_X86_VECTORS
struct Sse2 {
    using type = __m128i;
    static constexpr size_t groups = 16;
    static type splat(int byte) { return _mm_set1_epi8(char(byte)); }
    static type load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint8_t* p, type v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static type add(type a, type b) { return _mm_add_epi8(a, b); }
    static type and_(type a, type b) { return _mm_and_si128(a, b); }
    static type xor_(type a, type b) { return _mm_xor_si128(a, b); }
    static type shift_left_16(type a, int count) { return _mm_slli_epi16(a, count); }
    static type shift_right_16(type a, int count) { return _mm_srli_epi16(a, count); }
    static type negative(type a) { return _mm_cmpgt_epi8(_mm_setzero_si128(), a); }
    static void load_planes(const uint8_t* const* plane, size_t k, type (&r)[4])
    {
        for (int i = 0; i < 4; ++i)
            r[i] = load(plane[3 - i] + k);
    }
    static void interleave(const type (&r)[4], type (&out)[4])
    {
        const type low_01 = _mm_unpacklo_epi8(r[0], r[1]), high_01 = _mm_unpackhi_epi8(r[0], r[1]);
        const type low_23 = _mm_unpacklo_epi8(r[2], r[3]), high_23 = _mm_unpackhi_epi8(r[2], r[3]);
        out[0] = _mm_unpacklo_epi16(low_01, low_23);
        out[1] = _mm_unpackhi_epi16(low_01, low_23);
        out[2] = _mm_unpacklo_epi16(high_01, high_23);
        out[3] = _mm_unpackhi_epi16(high_01, high_23);
    }
};

void groups_sse2(const uint8_t* const* plane, size_t groups, uint8_t* out, const uint8_t* above)
{
    const size_t done = plane_vectors::whole_steps<Sse2>(plane, groups, out, above);
    const uint8_t* const rest[4] = {plane[0] + done, plane[1] + done, plane[2] + done, plane[3] + done};
    groups_scalar(rest, groups - done, out + 4 * done, above ? above + 4 * done : nullptr);
}

#ifdef KIT_AVX2_WAY
void groups_avx2(const uint8_t* const* plane, size_t groups, uint8_t* out, const uint8_t* above)
{
    const size_t done = avx2_plane_groups(plane, groups, out, above);
    const uint8_t* const rest[4] = {plane[0] + done, plane[1] + done, plane[2] + done, plane[3] + done};
    groups_sse2(rest, groups - done, out + 4 * done, above ? above + 4 * done : nullptr);
}
#endif
#endif

// The mapped byte at output position i, plus above's byte if any.
uint8_t output_byte(const Planes& planes, size_t i, const uint8_t* above)
{
    return uint8_t(mapped_byte(planes, i) + (above ? *above : 0));
}

} // namespace

Error check_rows_fit(uint32_t length, uint32_t width, uint32_t height, uint32_t bytes_per_pixel)
{
    // row_bytes * height can pass 64 bits, so divide instead of multiplying.
    const uint64_t row_bytes = uint64_t(width) * bytes_per_pixel;
    return row_bytes == 0 || height <= length / row_bytes ? Error::none : Error::expanded_shorter_than_rows;
}


PlaneUnpacker::PlaneUnpacker(PlaneWindows& windows, uint32_t length, uint32_t width, uint32_t height,
                             uint32_t bytes_per_pixel, SimdLevel level)
    : windows_(windows), groups_(groups_scalar), length_(length), height_(height), bytes_per_pixel_(bytes_per_pixel)
{
#ifdef KIT_X86_VECTORS
    if (level != SimdLevel::scalar && best_simd_level() != SimdLevel::scalar)
        groups_ = groups_sse2;
#ifdef KIT_AVX2_WAY
    if (level == SimdLevel::avx2 && best_simd_level() == SimdLevel::avx2)
        groups_ = groups_avx2;
#endif
#else
    (void)level;
#endif
    rows_fit_ = check_rows_fit(length, width, height, bytes_per_pixel) == Error::none;
    row_bytes_ = size_t(uint64_t(width) * bytes_per_pixel);
    surplus_position_ = rows_fit_ ? row_bytes_ * height : length_;
}

Error PlaneUnpacker::check() const
{
    return rows_fit_ ? Error::none : Error::expanded_shorter_than_rows;
}

void PlaneUnpacker::interleave_range(uint8_t* dest, size_t begin, size_t end, const uint8_t* above)
{
    // Positions within a window count from its first group; they keep
    // their place in the group.
    while (begin < end) {
        const PlaneWindow w = windows_.window(begin / 4);
        const Planes planes{{w.plane[0], w.plane[1], w.plane[2], w.plane[3]}};
        const size_t offset = w.first_group * 4;
        const size_t first = begin - offset;
        const size_t stop = std::min(end, offset + w.groups * 4) - offset;
        // Bytes before the first whole group and after the last one.
        const size_t first_group = std::min((first + 3) / 4, stop / 4);
        const size_t last_group = stop / 4;
        size_t i = first;
        for (; i < std::min(stop, first_group * 4); ++i)
            *dest++ = output_byte(planes, i, above ? above++ : nullptr);
        if (first_group < last_group) {
            const uint8_t* const from[4] = {planes.plane[0] + first_group, planes.plane[1] + first_group,
                                            planes.plane[2] + first_group, planes.plane[3] + first_group};
            const size_t count = last_group - first_group;
            groups_(from, count, dest, above);
            dest += 4 * count;
            if (above)
                above += 4 * count;
        }
        for (i = std::max(i, last_group * 4); i < stop; ++i)
            *dest++ = output_byte(planes, i, above ? above++ : nullptr);
        begin = offset + stop;
    }
}

void PlaneUnpacker::next_rows(uint8_t* out, size_t stride, uint32_t count, const uint8_t* above)
{
    const size_t row = row_bytes_;
    if (row == 0) {
        rows_done_ += count;
        return;
    }
    // Every later row adds the row above as it is interleaved, in the same
    // pass, while both are in the cache.
    for (uint32_t i = 0; i < count; ++i, ++rows_done_) {
        uint8_t* dest = out + i * stride;
        const size_t begin = size_t(rows_done_) * row;
        if (rows_done_ == 0) {
            interleave_range(dest, begin, begin + row, nullptr);
            // The first row: each byte adds the reconstructed byte one pixel to its left.
            for (size_t k = bytes_per_pixel_; k < row; ++k)
                dest[k] = uint8_t(dest[k] + dest[k - bytes_per_pixel_]);
        } else {
            interleave_range(dest, begin, begin + row, i == 0 && above ? above : dest - stride);
        }
    }
}

void PlaneUnpacker::next_surplus(uint8_t* out, size_t count)
{
    interleave_range(out, surplus_position_, surplus_position_ + count, nullptr);
    surplus_position_ += count;
}

} // namespace kit
