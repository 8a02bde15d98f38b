/*
 * Decides which filters a picture may use and which implementation filters its rows.
 * png_filters_for turns the dimensions into a bit mask, which goes as allowed to the function that
 * png_row_filter returns. That function weighs all five filters over the row, takes the least
 * allowed one and writes the type byte and the filtered bytes. The SSE2 way only supplies register
 * operations; its steps are the shared template filter_row.
 */
#include "picture_files/png_filter.h"

#include "picture_files/png_filter_vectors.h"

namespace kit {

namespace {

uint8_t plain_filter_row(const uint8_t* row, const uint8_t* prior, size_t row_bytes, size_t pixel_bytes,
                         unsigned allowed, uint8_t* out)
{
    // Must start at zero, since plain_sums adds to what is there.
    uint64_t sums[png_vectors::filter_types] = {};
    png_vectors::plain_sums(row, prior, 0, row_bytes, pixel_bytes, sums);
    const uint8_t type = png_vectors::least(sums, allowed);
    out[0] = type;
    png_vectors::plain_filter(type, row, prior, 0, row_bytes, pixel_bytes, out + 1);
    return type;
}

#ifdef KIT_X86_VECTORS

// The operations that the shared templates ask of V, on 16 bytes at once. Names and meanings must
// match those of Avx2, or the two ways would give different bytes.
struct Sse2 {
    using type = __m128i;
    static constexpr size_t bytes = 16;
    static type zero() { return _mm_setzero_si128(); }
    static type splat(int byte) { return _mm_set1_epi8(char(byte)); }
    // Unaligned, because the templates also load from pixel_bytes before the row.
    static type load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint8_t* p, type v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static type sub8(type a, type b) { return _mm_sub_epi8(a, b); }
    static type and_(type a, type b) { return _mm_and_si128(a, b); }
    static type or_(type a, type b) { return _mm_or_si128(a, b); }
    static type xor_(type a, type b) { return _mm_xor_si128(a, b); }
    // Rounds up: 3 and 4 give 4, which average_vector lowers to the 3 that PNG asks for.
    static type average_up(type a, type b) { return _mm_avg_epu8(a, b); }
    static type unpack_low(type a, type b) { return _mm_unpacklo_epi8(a, b); }
    static type unpack_high(type a, type b) { return _mm_unpackhi_epi8(a, b); }
    // Saturates to 0..255, which changes nothing here: the 16-bit values packed are widened bytes.
    static type pack(type low, type high) { return _mm_packus_epi16(low, high); }
    static type add16(type a, type b) { return _mm_add_epi16(a, b); }
    static type sub16(type a, type b) { return _mm_sub_epi16(a, b); }
    // The larger of a and -a, SSE2 having no 16-bit absolute value: -5 gives max(-5, 5) = 5.
    static type abs16(type a) { return _mm_max_epi16(a, _mm_sub_epi16(_mm_setzero_si128(), a)); }
    static type greater16(type a, type b) { return _mm_cmpgt_epi16(a, b); }
    // if_set where mask is all ones, else if_clear.
    static type select(type mask, type if_set, type if_clear)
    {
        return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
    }
    // Each byte's absolute value as a signed byte, summed into the two
    // 64-bit halves.
    static type weights(type d)
    {
        // The unsigned minimum of d and 256 - d: 250 gives 6, and 128 stays 128, as in weight().
        return _mm_sad_epu8(_mm_min_epu8(d, _mm_sub_epi8(_mm_setzero_si128(), d)), _mm_setzero_si128());
    }
    static type add64(type a, type b) { return _mm_add_epi64(a, b); }
    static uint64_t total(type a)
    {
        uint64_t halves[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), a);
        return halves[0] + halves[1];
    }
};

uint8_t sse2_filter_row(const uint8_t* row, const uint8_t* prior, size_t row_bytes, size_t pixel_bytes,
                        unsigned allowed, uint8_t* out)
{
    return png_vectors::filter_row<Sse2>(row, prior, row_bytes, pixel_bytes, allowed, out);
}

#endif

} // namespace

unsigned png_filters_for(uint32_t width, uint32_t height)
{
    using namespace png_vectors;
    unsigned allowed = 1u << none | 1u << sub | 1u << up | 1u << average | 1u << paeth;
    // Without a row above, Up is None, Average and Paeth use the left
    // byte alone; without a byte to the left, Sub is None.
    if (height == 1)
        allowed &= ~(1u << up | 1u << average | 1u << paeth);
    // With a and c both 0, Paeth predicts b just as Up does. A 1 by 1 picture takes both branches
    // and keeps None, so the mask is never empty.
    if (width == 1)
        allowed &= ~(1u << sub | 1u << average | 1u << paeth);
    return allowed;
}

PngRowFilter png_row_filter(SimdLevel level)
{
#ifdef KIT_X86_VECTORS
    // A level above what the processor has falls through: AVX2 asked for where only SSE2 is found
    // gives the SSE2 filter.
    if (level == SimdLevel::avx2 && best_simd_level() == SimdLevel::avx2)
        return avx2_png_filter_row;
    if (level != SimdLevel::scalar && best_simd_level() != SimdLevel::scalar)
        return sse2_filter_row;
#else
    (void)level;
#endif
    return plain_filter_row;
}

} // namespace kit
