#include "encode/planes_encoder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/byte_buffer.h"

namespace kit {

namespace {

// Groups mapped and split at a time: the mapped bytes stay in the
// first-level cache between the two steps.
constexpr size_t chunk_groups = 4096;

// A difference in zigzag form: the byte shifted up, inverted when negative.
inline uint8_t zigzag(uint8_t d)
{
    return uint8_t(uint8_t(d << 1) ^ uint8_t(0 - (d >> 7)));
}

// count mapped bytes of the first row, from position from on: differences
// from the byte one pixel to the left.
void map_first_row(const uint8_t* row, size_t from, size_t count, uint32_t bytes_per_pixel, uint8_t* out)
{
    size_t i = from;
    const size_t end = from + count;
    for (; i < std::min<size_t>(end, bytes_per_pixel); ++i)
        *out++ = zigzag(row[i]);
    for (; i < end; ++i)
        *out++ = zigzag(uint8_t(row[i] - row[i - bytes_per_pixel]));
}

// count mapped bytes of a later row: differences from the row before.
void map_later_row(const uint8_t* row, const uint8_t* before, size_t count, uint8_t* out)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(before + i)));
        const __m128i mapped = _mm_xor_si128(_mm_add_epi8(d, d), _mm_cmpgt_epi8(zero, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), mapped);
    }
#endif
    for (; i < count; ++i)
        out[i] = zigzag(uint8_t(row[i] - before[i]));
}

// A group's four bytes as a 4 by 4 matrix of bit pairs, pair i of byte j
// at bits 8j + 2i: the plane bytes are the bytes of its transpose, plane p
// the byte 3 - p. The transpose exchanges the off-diagonal 2 by 2 blocks
// (12 bits apart), then the off-diagonal pairs within each block (6 bits
// apart); two groups at once in a 64-bit word.
inline uint64_t transpose_pairs(uint64_t x)
{
    uint64_t t = (x ^ (x >> 12)) & 0x0000F0F00000F0F0;
    x ^= t ^ (t << 12);
    t = (x ^ (x >> 6)) & 0x00CC00CC00CC00CC;
    x ^= t ^ (t << 6);
    return x;
}

inline uint64_t load_le64(const uint8_t* p)
{
    return uint64_t(load_le32(p)) | uint64_t(load_le32(p + 4)) << 32;
}

#if defined(__SSE2__)
// Exchanges the bits of y under mask with those of x under mask << shift,
// in every byte (the 16-bit shifts move no kept bit across a byte).
inline void exchange(__m128i& x, __m128i& y, int shift, int mask)
{
    const __m128i t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi16(x, shift), y), _mm_set1_epi8(char(mask)));
    y = _mm_xor_si128(y, t);
    x = _mm_xor_si128(x, _mm_slli_epi16(t, shift));
}

// 16 groups at a time: byte j of every group gathered into r[j] (the
// bytes split into even and odd ones twice), then the transpose of the
// pairs across the four registers, after which r[i] holds plane 3 - i.
size_t split_groups_sse2(const uint8_t* mapped, size_t groups, uint8_t* const* plane)
{
    const __m128i low = _mm_set1_epi16(0x00FF);
    size_t k = 0;
    for (; k + 16 <= groups; k += 16) {
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mapped + 4 * k + 16 * i));
        const __m128i even01 = _mm_packus_epi16(_mm_and_si128(w[0], low), _mm_and_si128(w[1], low));
        const __m128i even23 = _mm_packus_epi16(_mm_and_si128(w[2], low), _mm_and_si128(w[3], low));
        const __m128i odd01 = _mm_packus_epi16(_mm_srli_epi16(w[0], 8), _mm_srli_epi16(w[1], 8));
        const __m128i odd23 = _mm_packus_epi16(_mm_srli_epi16(w[2], 8), _mm_srli_epi16(w[3], 8));
        __m128i r[4] = {
            _mm_packus_epi16(_mm_and_si128(even01, low), _mm_and_si128(even23, low)),
            _mm_packus_epi16(_mm_and_si128(odd01, low), _mm_and_si128(odd23, low)),
            _mm_packus_epi16(_mm_srli_epi16(even01, 8), _mm_srli_epi16(even23, 8)),
            _mm_packus_epi16(_mm_srli_epi16(odd01, 8), _mm_srli_epi16(odd23, 8)),
        };
        exchange(r[0], r[1], 2, 0x33);
        exchange(r[2], r[3], 2, 0x33);
        exchange(r[0], r[2], 4, 0x0F);
        exchange(r[1], r[3], 4, 0x0F);
        for (int i = 0; i < 4; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(plane[3 - i] + k), r[i]);
    }
    return k;
}
#endif

// The plane bytes of groups whole groups of mapped bytes, group k's into
// plane[p][k].
void split_groups(const uint8_t* mapped, size_t groups, uint8_t* const* plane)
{
    size_t k = 0;
#if defined(__SSE2__)
    k = split_groups_sse2(mapped, groups, plane);
#endif
    for (; k + 2 <= groups; k += 2) {
        const uint64_t x = transpose_pairs(load_le64(mapped + 4 * k));
        for (int p = 0; p < 4; ++p) {
            plane[p][k] = uint8_t(x >> (8 * (3 - p)));
            plane[p][k + 1] = uint8_t(x >> (32 + 8 * (3 - p)));
        }
    }
    for (; k < groups; ++k) {
        const uint64_t x = transpose_pairs(load_le32(mapped + 4 * k));
        for (int p = 0; p < 4; ++p)
            plane[p][k] = uint8_t(x >> (8 * (3 - p)));
    }
}

} // namespace

void encode_planes(const SourceRows& rows, const PictureGeometry& geometry, uint8_t* sequence)
{
    const uint32_t bytes_per_pixel = geometry.bytes_per_pixel;
    const size_t row_bytes = size_t(geometry.width) * bytes_per_pixel;
    const uint32_t height = row_bytes == 0 ? 0 : geometry.height;
    const size_t q = size_t(expanded_length_for(uint64_t(row_bytes) * height) / 4);
    // Row r of the sequence, counted from the bottom of the picture.
    const auto row = [&](uint32_t r) {
        const size_t index = rows.order == RowOrder::bottom_up ? r : height - 1 - r;
        return rows.first + index * rows.stride;
    };

    uint8_t mapped[4 * chunk_groups];
    uint32_t r = 0;
    size_t offset = 0; // within row r
    for (size_t first = 0; first < q; first += chunk_groups) {
        const size_t groups = std::min(chunk_groups, q - first);
        const size_t bytes = 4 * groups;
        size_t filled = 0;
        while (filled < bytes && r < height) {
            const size_t count = std::min(row_bytes - offset, bytes - filled);
            if (r == 0)
                map_first_row(row(0), offset, count, bytes_per_pixel, mapped + filled);
            else
                map_later_row(row(r) + offset, row(r - 1) + offset, count, mapped + filled);
            filled += count;
            offset += count;
            if (offset == row_bytes) {
                offset = 0;
                ++r;
            }
        }
        std::memset(mapped + filled, 0, bytes - filled);
        uint8_t* const plane[4] = {sequence + first, sequence + q + first, sequence + 2 * q + first,
                                   sequence + 3 * q + first};
        split_groups(mapped, groups, plane);
    }
}

} // namespace kit
