// The AVX2 way of the plane interleave; this file alone is compiled for
// AVX2, and its one function runs only where best_simd_level() finds it.
// It includes nothing but the intrinsics and the shared steps, which have
// internal linkage, so that no AVX2 code stands in for the baseline's.
#include "decode/plane_vectors.h"

#ifdef KIT_AVX2_WAY

namespace kit {

namespace {

struct Avx2 {
    using type = __m256i;
    static constexpr size_t groups = 32;
    static type splat(int byte) { return _mm256_set1_epi8(char(byte)); }
    static type load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(uint8_t* p, type v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static type add(type a, type b) { return _mm256_add_epi8(a, b); }
    static type and_(type a, type b) { return _mm256_and_si256(a, b); }
    static type xor_(type a, type b) { return _mm256_xor_si256(a, b); }
    static type shift_left_16(type a, int count) { return _mm256_slli_epi16(a, count); }
    static type shift_right_16(type a, int count) { return _mm256_srli_epi16(a, count); }
    static type negative(type a) { return _mm256_cmpgt_epi8(_mm256_setzero_si256(), a); }
    // The unpacking works within each 128-bit half, so each plane's groups
    // are first arranged in units of 4 as 0 2 4 6 | 1 3 5 7: the halves of
    // every result then hold consecutive groups.
    static void load_planes(const uint8_t* const* plane, size_t k, type (&r)[4])
    {
        const type order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        for (int i = 0; i < 4; ++i)
            r[i] = _mm256_permutevar8x32_epi32(load(plane[3 - i] + k), order);
    }
    static void interleave(const type (&r)[4], type (&out)[4])
    {
        const type low_01 = _mm256_unpacklo_epi8(r[0], r[1]), high_01 = _mm256_unpackhi_epi8(r[0], r[1]);
        const type low_23 = _mm256_unpacklo_epi8(r[2], r[3]), high_23 = _mm256_unpackhi_epi8(r[2], r[3]);
        out[0] = _mm256_unpacklo_epi16(low_01, low_23);
        out[1] = _mm256_unpackhi_epi16(low_01, low_23);
        out[2] = _mm256_unpacklo_epi16(high_01, high_23);
        out[3] = _mm256_unpackhi_epi16(high_01, high_23);
    }
};

} // namespace

size_t avx2_plane_groups(const uint8_t* const* plane, size_t groups, uint8_t* out, const uint8_t* above)
{
    return plane_vectors::whole_steps<Avx2>(plane, groups, out, above);
}

} // namespace kit

#endif
