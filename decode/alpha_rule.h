// The kit's one rule of transparency, which the PNG writer, the C library's
// RGBA8 and the web build all follow.
//
// A 4-byte pixel is blue, green, red and a fourth byte, its alpha (0
// transparent, 255 opaque). A picture whose fourth bytes are all 0 would
// show nothing as alpha: its fourth bytes are taken as no alpha, and it is
// opaque. Pictures of 1, 2 or 3 bytes a pixel are opaque. The picture is
// the rows that are given: the picture's own, or its canvas with the
// picture placed and clipped on it (whose background is a zero pixel, so
// that only the part on the canvas counts).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit {

// Whether height rows of width pixels of bytes_per_pixel bytes, one row
// stride bytes after the one before it, carry alpha: 4 bytes a pixel and
// some fourth byte that is not 0. RGBA rows made of 4-byte pixels hold the
// same fourth bytes, and answer the same. Most pictures answer in their
// first rows.
bool carries_alpha(const uint8_t* rows, size_t stride, uint32_t width, uint32_t height, uint32_t bytes_per_pixel);

// RGBA rows (as carries_alpha lays them out) converted from pixels of
// bytes_per_pixel bytes, with the fourth byte as alpha: made opaque, alpha
// 255, when they carry no alpha by the rule; else left as they are.
void apply_alpha_rule(uint8_t* rgba, size_t stride, uint32_t width, uint32_t height, uint32_t bytes_per_pixel);

} // namespace kit
