// The one conversion of a file's decoded row into stored pixels, which both
// readers share (the rules are in edited/edited_picture.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "edited/edited_picture.h"

namespace kit {
namespace edited {

// A 5-bit channel widened to 8 bits as the kit writes it: its top bits
// repeat in the low ones.
constexpr uint8_t widen5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }

// The nearest 5-bit value of an 8-bit channel, round(v * 31 / 255); no v
// lies halfway. Takes every widen5(k) back to k.
constexpr uint8_t narrow5(unsigned v) { return uint8_t((v * 31 + 127) / 255); }

// A channel of bits bits (1 to 8) widened to 8 by repeating its bits from
// the top, so that the largest value becomes 255.
constexpr uint8_t widen_bits(unsigned v, unsigned bits)
{
    unsigned wide = 0;
    for (int shift = 8 - int(bits); shift > -int(bits); shift -= int(bits))
        wide |= shift >= 0 ? v << shift : v >> -shift;
    return uint8_t(wide);
}

constexpr uint8_t no_alpha = 0xFF;

// Where a decoded row keeps its channels, 8 bits each: step bytes a pixel,
// and the offsets of red, green, blue and alpha (no_alpha: none) in it.
struct ChannelLayout {
    uint8_t step;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t alpha;
};

constexpr ChannelLayout grey_layout{1, 0, 0, 0, no_alpha};
constexpr ChannelLayout grey_alpha_layout{2, 0, 0, 0, 1};
constexpr ChannelLayout rgb_layout{3, 0, 1, 2, no_alpha};
constexpr ChannelLayout rgba_layout{4, 0, 1, 2, 3};
constexpr ChannelLayout bgr_layout{3, 2, 1, 0, no_alpha};
constexpr ChannelLayout bgra_layout{4, 2, 1, 0, 3};
// Four bytes a pixel whose fourth byte carries no alpha.
constexpr ChannelLayout bgrx_layout{4, 2, 1, 0, no_alpha};

// Converts width pixels at in into the target's stored pixels at out.
//   alpha_for_24_bit, alpha_for_5_5_5, alpha_for_grey, colour_for_grey
EditedRefusal convert_row(const uint8_t* in, const ChannelLayout& layout, uint32_t width, const EditedTarget& target,
                          uint8_t* out);

// Sets the picture's size, and allocates its pixels for the target.
//   too_large      more than the target's max_bytes
//   out_of_memory
EditedRefusal allocate_pixels(EditedPicture& picture, uint32_t width, uint32_t height, const EditedTarget& target);

// Whether count items of size bytes each fit in max_bytes.
constexpr bool fits(uint64_t count, uint64_t size, uint64_t max_bytes)
{
    return size == 0 || count <= max_bytes / size;
}

} // namespace edited
} // namespace kit
