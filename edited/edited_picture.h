// A PNG or BMP file that a user edited, read back into the stored depth of
// the item that it replaces: its pixels in the kit's stored byte order,
// converted exactly or refused.
//
// Stored pixels (containers/pixel_formats.h):
//   1 byte   grey; alpha maps too
//   2 bytes  a little-endian 5-5-5 word: red in bits 10 to 14, green in 5 to
//            9, blue in 0 to 4; bit 15 is carried but no colour
//   3 bytes  blue, green, red
//   4 bytes  blue, green, red, alpha
//
// The file's pixels, 8 bits a channel, become stored pixels thus:
//   4 bytes  alpha as in the file; a file without alpha, or whose alpha
//            is 255 everywhere, gives fourth bytes of 0 where the stored
//            picture's were all 0 (it carried no alpha: decode/alpha_rule.h),
//            and 255 where it carried alpha
//   3 bytes  alpha must be 255 everywhere
//   2 bytes  alpha must be 255 everywhere; each channel v becomes the
//            nearest 5-bit value, round(v * 31 / 255), which gives back
//            every value k widened as (k << 3) | (k >> 2), the way the kit
//            writes its files; an edited colour is reduced, never refused.
//            Bit 15 is kept from a 16-bit BMP file of 5-5-5 words, which
//            holds it, and otherwise taken from the target
//   1 byte   alpha must be 255 everywhere, and red, green and blue equal
//
// What counts as the file's alpha:
//   PNG  the alpha channel of a grey-alpha or RGBA file, or what a tRNS
//        chunk gives (a palette's entries, or the one transparent colour
//        of a grey or RGB file); none otherwise
//   BMP  the fourth bytes of 32-bit pixels, or the alpha mask's bits; a
//        file whose alpha is 0 everywhere carries none, by the kit's own
//        rule, as its BMP writer stores 4-byte pictures without alpha so
//
// PNG files of any colour type are read through libpng (edited/png_reader.h):
// samples of 1, 2 or 4 bits are widened exactly, palettes expanded, and
// 16-bit samples taken only where each is v * 257 (high byte equal to low
// byte). BMP files of 8, 16, 24 and 32 bits a pixel, uncompressed or with
// bit masks, in both row orders, are read by hand (edited/bmp_reader.h).
//
// The caller reads the file and decides about a size that differs from the
// item's: the reader reports the file's own size and refuses nothing for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/byte_buffer.h"

namespace kit {

// Every refusal, one row each: its name and its short lower-case phrase.
#define KIT_EDITED_REFUSALS(X)                                                                                        \
    X(none, "no refusal")                                                                                             \
    X(not_a_picture_file, "not a PNG or BMP file")                                                                    \
    X(unsupported_target, "stored depth is not 1 to 4 bytes a pixel")                                                 \
    X(out_of_memory, "not enough memory")                                                                             \
    /* The file's pixels or the stored ones would pass max_bytes. */                                                 \
    X(too_large, "picture exceeds the size limit")                                                                    \
    /* PNG files. */                                                                                                  \
    X(png_damaged, "PNG file that libpng cannot read")                                                                \
    X(png_inexact_16_bit, "PNG file with 16-bit samples that are not exact 8-bit values")                             \
    X(png_palette_index, "PNG file with pixels past its palette")                                                     \
    /* BMP files. */                                                                                                  \
    X(bmp_truncated, "BMP file ends before the data it announces")                                                    \
    X(bmp_damaged_header, "BMP file with a damaged header")                                                           \
    X(bmp_os2_header, "BMP file with an OS/2 header")                                                                 \
    X(bmp_unknown_header, "BMP file with an info header of unknown size")                                             \
    X(bmp_rle8, "BMP file compressed with RLE8")                                                                      \
    X(bmp_rle4, "BMP file compressed with RLE4")                                                                      \
    X(bmp_jpeg, "BMP file that holds a JPEG picture")                                                                 \
    X(bmp_png, "BMP file that holds a PNG picture")                                                                   \
    X(bmp_unknown_compression, "BMP file of an unknown compression")                                                  \
    X(bmp_few_bits, "BMP file of 1, 2 or 4 bits a pixel")                                                             \
    X(bmp_unknown_bit_count, "BMP file of a bit count other than 8, 16, 24 or 32")                                    \
    X(bmp_masks_bit_count, "BMP file with bit masks for 8 or 24 bits a pixel")                                        \
    X(bmp_masks, "BMP file with bit masks that are not channels of 1 to 8 bits")                                      \
    X(bmp_palette_index, "BMP file with pixels past its palette")                                                     \
    /* The conversion into the stored depth. */                                                                       \
    X(alpha_for_24_bit, "alpha that is not 255 everywhere for a 24-bit picture")                                      \
    X(alpha_for_5_5_5, "alpha that is not 255 everywhere for a 5-5-5 picture")                                        \
    X(alpha_for_grey, "alpha that is not 255 everywhere for a grey picture")                                          \
    X(colour_for_grey, "colours that are not grey for a grey picture")

enum class EditedRefusal {
#define KIT_EDITED_REFUSAL_NAME(name, phrase) name,
    KIT_EDITED_REFUSALS(KIT_EDITED_REFUSAL_NAME)
#undef KIT_EDITED_REFUSAL_NAME
};

constexpr const char* describe(EditedRefusal refusal)
{
    switch (refusal) {
#define KIT_EDITED_REFUSAL_PHRASE(name, phrase)                                                                       \
    case EditedRefusal::name: return phrase;
        KIT_EDITED_REFUSALS(KIT_EDITED_REFUSAL_PHRASE)
#undef KIT_EDITED_REFUSAL_PHRASE
    }
    return "unknown refusal";
}

// The item that the file replaces.
struct EditedTarget {
    // Its stored depth, 1 to 4 bytes a pixel; 1 for alpha maps.
    uint32_t bytes_per_pixel = 4;
    // Its size, only to compare the file's with (EditedPicture::same_size).
    uint32_t width = 0;
    uint32_t height = 0;
    // 4 bytes: the stored fourth bytes were all 0, so that a file without
    // alpha, or opaque everywhere, gives fourth bytes of 0 rather than 255.
    bool fourth_bytes_zero = false;
    // 2 bytes: bit 15 of the words made from a file that does not hold it
    // (all but 16-bit BMP files of 5-5-5 words).
    bool top_bit = false;
    // The most bytes that the pixels returned may take, and the most that
    // the file's pixels may take decoded (a PNG file's at 1 or 2 bytes a
    // sample, as libpng gives them); checked before anything is allocated
    // for them, so that a run holds at most about twice as much.
    uint64_t max_bytes = UINT32_MAX;
};

enum class EditedFileKind { unknown, png, bmp };

struct EditedPicture {
    EditedRefusal refusal = EditedRefusal::none;
    // For png_damaged: libpng's own message, such as "IDAT: CRC error".
    std::string detail;
    EditedFileKind kind = EditedFileKind::unknown;
    // The file's size, once its header is read (also with a refusal).
    uint32_t width = 0;
    uint32_t height = 0;
    // Whether the file has the target's size.
    bool same_size = false;
    // The target's.
    uint32_t bytes_per_pixel = 0;
    // Without a refusal: height rows of width * bytes_per_pixel bytes, top
    // row first, packed.
    ByteBuffer pixels;

    bool ok() const { return refusal == EditedRefusal::none; }
    // The phrase, and the detail after a colon where there is one.
    std::string message() const;
};

// Reads the file of size bytes at data, a PNG or a BMP file by its first
// bytes, into the target's depth. Never prints and never ends the process.
EditedPicture read_edited_picture(const uint8_t* data, size_t size, const EditedTarget& target);

} // namespace kit
