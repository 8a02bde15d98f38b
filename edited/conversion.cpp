/*
 * Brings decoded pixels into the target's stored depth. allocate_pixels sizes the buffer, and
 * convert_row then fills one row at a time, finding the channels through the offsets of a
 * ChannelLayout. Depths below 4 bytes have no place for alpha, so there convert_row checks each
 * pixel and stops at the first one that it cannot store.
 */
#include "edited/conversion.h"

namespace kit {
namespace edited {

namespace {

// Whether a pixel is opaque: no alpha, or alpha 255.
inline bool opaque(const uint8_t* p, const ChannelLayout& layout)
{
    return layout.alpha == no_alpha || p[layout.alpha] == 255;
}

} // namespace

EditedRefusal convert_row(const uint8_t* in, const ChannelLayout& layout, uint32_t width, const EditedTarget& target,
                          uint8_t* out)
{
    const ChannelLayout l = layout;
    switch (target.bytes_per_pixel) {
    case 4: {
        const uint8_t no_alpha_value = target.fourth_bytes_zero ? 0 : 255;
        for (uint32_t x = 0; x < width; ++x, in += l.step, out += 4) {
            out[0] = in[l.blue];
            out[1] = in[l.green];
            out[2] = in[l.red];
            out[3] = l.alpha == no_alpha ? no_alpha_value : in[l.alpha];
        }
        return EditedRefusal::none;
    }
    case 3:
        for (uint32_t x = 0; x < width; ++x, in += l.step, out += 3) {
            // Pixels before a refused one are already written, so out then holds part of a row.
            if (!opaque(in, l))
                return EditedRefusal::alpha_for_24_bit;
            out[0] = in[l.blue];
            out[1] = in[l.green];
            out[2] = in[l.red];
        }
        return EditedRefusal::none;
    case 2: {
        const unsigned top = target.top_bit ? 0x8000 : 0;
        for (uint32_t x = 0; x < width; ++x, in += l.step, out += 2) {
            if (!opaque(in, l))
                return EditedRefusal::alpha_for_5_5_5;
            // Red 255, green 132 and blue 0 narrow to 31, 16 and 0, giving 0x7C00 | 0x0200 =
            // 0x7E00, or 0xFE00 with the top bit; the low byte is stored first.
            const unsigned word =
                top | unsigned(narrow5(in[l.red])) << 10 | unsigned(narrow5(in[l.green])) << 5 | narrow5(in[l.blue]);
            out[0] = uint8_t(word);
            out[1] = uint8_t(word >> 8);
        }
        return EditedRefusal::none;
    }
    case 1:
        for (uint32_t x = 0; x < width; ++x, in += l.step, ++out) {
            if (!opaque(in, l))
                return EditedRefusal::alpha_for_grey;
            if (in[l.red] != in[l.green] || in[l.green] != in[l.blue])
                return EditedRefusal::colour_for_grey;
            *out = in[l.red];
        }
        return EditedRefusal::none;
    }
    return EditedRefusal::unsupported_target;
}

EditedRefusal allocate_pixels(EditedPicture& picture, uint32_t width, uint32_t height, const EditedTarget& target)
{
    // Set before either refusal below, so that both still report the file's size.
    picture.width = width;
    picture.height = height;
    picture.same_size = width == target.width && height == target.height;
    picture.bytes_per_pixel = target.bytes_per_pixel;
    const uint64_t pixels = uint64_t(width) * height; // below 2^64
    // fits divides instead of multiplying, so the product after it cannot wrap. The second test
    // matters where size_t is narrower than max_bytes.
    if (!fits(pixels, target.bytes_per_pixel, target.max_bytes) || pixels * target.bytes_per_pixel > SIZE_MAX)
        return EditedRefusal::too_large;
    if (!picture.pixels.allocate(size_t(pixels * target.bytes_per_pixel)))
        return EditedRefusal::out_of_memory;
    return EditedRefusal::none;
}

} // namespace edited
} // namespace kit
