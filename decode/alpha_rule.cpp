/*
 * Scans a 4-byte picture's fourth bytes row by row, stopping at the first row that has a nonzero
 * one, and writes 255 into all of them only when the scan finds none.
 */
#include "decode/alpha_rule.h"

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

namespace kit {

namespace {

// Whether a row of count 4-byte pixels has a fourth byte other than 0.
bool row_carries_alpha(const uint8_t* row, uint32_t count)
{
    uint32_t x = 0;
#ifdef __wasm_simd128__
    v128_t seen = wasm_i32x4_splat(0);
    for (; x + 4 <= count; x += 4)
        seen = wasm_v128_or(seen, wasm_v128_load(row + 4 * size_t(x)));
    // In a little-endian lane the fourth byte is the top one, so the mask drops the colour bytes
    // that were ORed in too.
    if (wasm_v128_any_true(wasm_v128_and(seen, wasm_i32x4_splat(int32_t(0xFF000000)))))
        return true;
#endif
    uint8_t seen_bytes = 0;
    // Takes what the vector loop left, pixels 8 and 9 of 10, or the whole row without SIMD.
    for (; x < count; ++x)
        seen_bytes |= row[4 * size_t(x) + 3];
    return seen_bytes != 0;
}

} // namespace

bool carries_alpha(const uint8_t* rows, size_t stride, uint32_t width, uint32_t height, uint32_t bytes_per_pixel)
{
    if (bytes_per_pixel != 4)
        return false;
    for (uint32_t y = 0; y < height; ++y)
        if (row_carries_alpha(rows + size_t(y) * stride, width))
            return true;
    return false;
}

void apply_alpha_rule(uint8_t* rgba, size_t stride, uint32_t width, uint32_t height, uint32_t bytes_per_pixel)
{
    if (bytes_per_pixel != 4 || carries_alpha(rgba, stride, width, height, bytes_per_pixel))
        return;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = rgba + size_t(y) * stride;
        for (uint32_t x = 0; x < width; ++x)
            row[4 * size_t(x) + 3] = 255;
    }
}

} // namespace kit
