/*
 * Picks a reader by the file's first bytes, once the target's depth is known to be valid, and then
 * finishes the result in one place for both formats and for refusals.
 */
#include "edited/edited_picture.h"

#include "edited/bmp_reader.h"
#include "edited/png_reader.h"

namespace kit {

std::string EditedPicture::message() const
{
    std::string text = describe(refusal);
    if (!detail.empty())
        text += ": " + detail;
    return text;
}

EditedPicture read_edited_picture(const uint8_t* data, size_t size, const EditedTarget& target)
{
    EditedPicture picture;
    if (target.bytes_per_pixel < 1 || target.bytes_per_pixel > 4)
        picture.refusal = EditedRefusal::unsupported_target;
    else if (edited::looks_like_png(data, size))
        edited::read_png(data, size, target, picture);
    else if (edited::looks_like_bmp(data, size))
        edited::read_bmp(data, size, target, picture);
    else
        picture.refusal = EditedRefusal::not_a_picture_file;
    // Opaque everywhere is no alpha, for a picture that stored none.
    if (picture.ok() && target.bytes_per_pixel == 4 && target.fourth_bytes_zero) {
        uint8_t* const pixels = picture.pixels.data();
        const size_t size = picture.pixels.size();
        size_t i = 3;
        // Visits the fourth bytes only and stops at the first that is not 255; they are cleared
        // only if the scan reaches the end.
        while (i < size && pixels[i] == 255)
            i += 4;
        if (i >= size)
            for (i = 3; i < size; i += 4)
                pixels[i] = 0;
    }
    picture.same_size = picture.width == target.width && picture.height == target.height;
    picture.bytes_per_pixel = target.bytes_per_pixel;
    // A refusal in a late row leaves earlier rows converted, and these must not reach the caller.
    if (!picture.ok())
        picture.pixels.reset();
    return picture;
}

} // namespace kit
