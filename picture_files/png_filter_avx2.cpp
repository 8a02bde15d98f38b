// The AVX2 way of the PNG row filters; this file alone is compiled for
// AVX2, and its one function runs only where best_simd_level() finds it.
// It includes nothing but the intrinsics and the shared steps, which have
// internal linkage, so that no AVX2 code stands in for the baseline's.
#include "picture_files/png_filter_vectors.h"

#ifdef KIT_X86_VECTORS

namespace kit {

namespace {

// The unpacking and packing of 16-bit halves work within each 128-bit
// half of the register, and put the bytes back in the same places.
struct Avx2 {
    using type = __m256i;
    static constexpr size_t bytes = 32;
    static type zero() { return _mm256_setzero_si256(); }
    static type splat(int byte) { return _mm256_set1_epi8(char(byte)); }
    static type load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(uint8_t* p, type v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static type sub8(type a, type b) { return _mm256_sub_epi8(a, b); }
    static type and_(type a, type b) { return _mm256_and_si256(a, b); }
    static type or_(type a, type b) { return _mm256_or_si256(a, b); }
    static type xor_(type a, type b) { return _mm256_xor_si256(a, b); }
    static type average_up(type a, type b) { return _mm256_avg_epu8(a, b); }
    static type unpack_low(type a, type b) { return _mm256_unpacklo_epi8(a, b); }
    static type unpack_high(type a, type b) { return _mm256_unpackhi_epi8(a, b); }
    static type pack(type low, type high) { return _mm256_packus_epi16(low, high); }
    static type add16(type a, type b) { return _mm256_add_epi16(a, b); }
    static type sub16(type a, type b) { return _mm256_sub_epi16(a, b); }
    static type abs16(type a) { return _mm256_abs_epi16(a); }
    static type greater16(type a, type b) { return _mm256_cmpgt_epi16(a, b); }
    static type select(type mask, type if_set, type if_clear) { return _mm256_blendv_epi8(if_clear, if_set, mask); }
    static type weights(type d)
    {
        return _mm256_sad_epu8(_mm256_min_epu8(d, _mm256_sub_epi8(_mm256_setzero_si256(), d)),
                               _mm256_setzero_si256());
    }
    static type add64(type a, type b) { return _mm256_add_epi64(a, b); }
    static uint64_t total(type a)
    {
        const __m128i both = _mm_add_epi64(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        uint64_t halves[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), both);
        return halves[0] + halves[1];
    }
};

} // namespace

uint8_t avx2_png_filter_row(const uint8_t* row, const uint8_t* prior, size_t row_bytes, size_t pixel_bytes,
                            unsigned allowed, uint8_t* out)
{
    return png_vectors::filter_row<Avx2>(row, prior, row_bytes, pixel_bytes, allowed, out);
}

} // namespace kit

#endif
