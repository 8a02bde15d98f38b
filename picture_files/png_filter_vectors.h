// The PNG row filters in vector registers, shared by the SSE2 way
// (picture_files/png_filter.cpp, for every x86-64 processor) and the AVX2 way
// (picture_files/png_filter_avx2.cpp, compiled for AVX2 on its own and called only
// where the processor has it), and the plain way for the bytes that no
// whole step covers. Internal to the PNG filters.
//
// Everything here has internal linkage in each file that includes it, so
// that no function compiled for AVX2 can stand in for one of the baseline.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KIT_X86_VECTORS 1
#endif

namespace kit {

// The AVX2 filter (picture_files/png_filter_avx2.cpp).
uint8_t avx2_png_filter_row(const uint8_t* row, const uint8_t* prior, size_t row_bytes, size_t pixel_bytes,
                            unsigned allowed, uint8_t* out);

namespace png_vectors {
namespace {

enum FilterType : uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };
constexpr int filter_types = 5;

inline uint8_t paeth_prediction(uint8_t a, uint8_t b, uint8_t c)
{
    const int pa = b > c ? b - c : c - b;          // |p - a| with p = a + b - c
    const int pb = a > c ? a - c : c - a;          // |p - b|
    const int pc = a + b - 2 * c < 0 ? 2 * c - a - b : a + b - 2 * c;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

inline uint8_t prediction(int type, uint8_t a, uint8_t b, uint8_t c)
{
    switch (type) {
    case sub: return a;
    case up: return b;
    case average: return uint8_t((a + b) >> 1);
    case paeth: return paeth_prediction(a, b, c);
    }
    return 0;
}

// A filtered byte's weight in the choice: its absolute value as a signed byte.
inline uint32_t weight(uint8_t d)
{
    return d < 128 ? d : 256 - d;
}

// Adds the weights of every filter's bytes begin to end to sums.
inline void plain_sums(const uint8_t* row, const uint8_t* prior, size_t begin, size_t end, size_t pixel_bytes,
                       uint64_t (&sums)[filter_types])
{
    // The bytes a pixel to the left, in the margin for the first pixel.
    const uint8_t* left = row - pixel_bytes;
    const uint8_t* prior_left = prior - pixel_bytes;
    for (size_t i = begin; i < end; ++i) {
        const uint8_t x = row[i], a = left[i], b = prior[i], c = prior_left[i];
        for (int type = 0; type < filter_types; ++type)
            sums[type] += weight(uint8_t(x - prediction(type, a, b, c)));
    }
}

inline void plain_filter(int type, const uint8_t* row, const uint8_t* prior, size_t begin, size_t end,
                         size_t pixel_bytes, uint8_t* out)
{
    const uint8_t* left = row - pixel_bytes;
    const uint8_t* prior_left = prior - pixel_bytes;
    for (size_t i = begin; i < end; ++i)
        out[i] = uint8_t(row[i] - prediction(type, left[i], prior[i], prior_left[i]));
}

// The allowed type of the least sum, the lowest on ties.
inline uint8_t least(const uint64_t (&sums)[filter_types], unsigned allowed)
{
    int best = -1;
    for (int type = 0; type < filter_types; ++type)
        if ((allowed >> type & 1) && (best < 0 || sums[type] < sums[best]))
            best = type;
    return uint8_t(best < 0 ? none : best);
}

#ifdef KIT_X86_VECTORS

// The predictions of V::bytes bytes at once. Paeth's distances need 9 bits:
// they are worked out on 16-bit halves of the bytes.
template <class V>
inline typename V::type paeth_vector(typename V::type a, typename V::type b, typename V::type c)
{
    using T = typename V::type;
    const T zero = V::zero();
    T halves[2];
    for (int h = 0; h < 2; ++h) {
        const T a16 = h ? V::unpack_high(a, zero) : V::unpack_low(a, zero);
        const T b16 = h ? V::unpack_high(b, zero) : V::unpack_low(b, zero);
        const T c16 = h ? V::unpack_high(c, zero) : V::unpack_low(c, zero);
        const T b_c = V::sub16(b16, c16), a_c = V::sub16(a16, c16);
        const T pa = V::abs16(b_c), pb = V::abs16(a_c), pc = V::abs16(V::add16(b_c, a_c));
        // a where pa <= pb and pa <= pc, else b where pb <= pc, else c.
        const T not_a = V::or_(V::greater16(pa, pb), V::greater16(pa, pc));
        const T not_b = V::greater16(pb, pc);
        const T b_or_c = V::select(not_b, c16, b16);
        halves[h] = V::select(not_a, b_or_c, a16);
    }
    return V::pack(halves[0], halves[1]);
}

template <class V>
inline typename V::type average_vector(typename V::type a, typename V::type b)
{
    // The rounded-up average less the carry of the halves' last bit.
    return V::sub8(V::average_up(a, b), V::and_(V::xor_(a, b), V::splat(1)));
}

// The filtered bytes of type at i.
template <class V, int type>
inline typename V::type filtered(const uint8_t* row, const uint8_t* prior, size_t i, size_t pixel_bytes)
{
    const typename V::type x = V::load(row + i);
    if constexpr (type == none)
        return x;
    else if constexpr (type == sub)
        return V::sub8(x, V::load(row + i - pixel_bytes));
    else if constexpr (type == up)
        return V::sub8(x, V::load(prior + i));
    else if constexpr (type == average)
        return V::sub8(x, average_vector<V>(V::load(row + i - pixel_bytes), V::load(prior + i)));
    else
        return V::sub8(x, paeth_vector<V>(V::load(row + i - pixel_bytes), V::load(prior + i),
                                          V::load(prior + i - pixel_bytes)));
}

template <class V, int type>
inline void filter_steps(const uint8_t* row, const uint8_t* prior, size_t steps_end, size_t pixel_bytes,
                         uint8_t* out)
{
    for (size_t i = 0; i < steps_end; i += V::bytes)
        V::store(out + i, filtered<V, type>(row, prior, i, pixel_bytes));
}

// The whole filter of a row: the weights of all five filters in whole
// steps, the bytes past them plainly, then the chosen filter's bytes.
template <class V>
inline uint8_t filter_row(const uint8_t* row, const uint8_t* prior, size_t row_bytes, size_t pixel_bytes,
                          unsigned allowed, uint8_t* out)
{
    using T = typename V::type;
    const size_t steps_end = row_bytes - row_bytes % V::bytes;
    const T zero = V::zero();
    T totals[filter_types] = {zero, zero, zero, zero, zero};
    for (size_t i = 0; i < steps_end; i += V::bytes) {
        const T x = V::load(row + i), a = V::load(row + i - pixel_bytes);
        const T b = V::load(prior + i), c = V::load(prior + i - pixel_bytes);
        const T d[filter_types] = {x, V::sub8(x, a), V::sub8(x, b), V::sub8(x, average_vector<V>(a, b)),
                                   V::sub8(x, paeth_vector<V>(a, b, c))};
        for (int type = 0; type < filter_types; ++type)
            totals[type] = V::add64(totals[type], V::weights(d[type]));
    }
    uint64_t sums[filter_types];
    for (int type = 0; type < filter_types; ++type)
        sums[type] = V::total(totals[type]);
    plain_sums(row, prior, steps_end, row_bytes, pixel_bytes, sums);

    const uint8_t type = least(sums, allowed);
    out[0] = type;
    uint8_t* bytes = out + 1;
    switch (type) {
    case none: filter_steps<V, none>(row, prior, steps_end, pixel_bytes, bytes); break;
    case sub: filter_steps<V, sub>(row, prior, steps_end, pixel_bytes, bytes); break;
    case up: filter_steps<V, up>(row, prior, steps_end, pixel_bytes, bytes); break;
    case average: filter_steps<V, average>(row, prior, steps_end, pixel_bytes, bytes); break;
    default: filter_steps<V, paeth>(row, prior, steps_end, pixel_bytes, bytes); break;
    }
    plain_filter(type, row, prior, steps_end, row_bytes, pixel_bytes, bytes);
    return type;
}

#endif

} // namespace
} // namespace png_vectors
} // namespace kit
