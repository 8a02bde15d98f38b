// BMP files, read by hand: what the kit's BMP writer makes
// (picture_files/bmp_writer.h) and what image editors save.
//
// All numbers are little-endian; every size and offset is checked against
// the file's bytes before it is used.
//
//   file header   0 "BM"  2 file size (not read: writers get it wrong)
//                 6 reserved  10 offset of the pixels
//   info header  14 its size, which tells its kind:
//                     12          OS/2 1.x, refused
//                     16, 64      OS/2 2.x, refused
//                     40          version 3
//                     52, 56      version 3 with the masks of red, green,
//                                 blue (52) and alpha (56) inside it
//                     108, 124    versions 4 and 5 (colour space, gamma,
//                                 profile: not read)
//                18 width (signed, not negative)
//                22 height (signed: positive bottom-up, negative top-down)
//                26 planes (not read)  28 bits per pixel
//                30 compression: 0 none, 1 RLE8, 2 RLE4, 3 bit masks,
//                   4 JPEG, 5 PNG, 6 bit masks with alpha; others refused
//                34 image size, 38 and 42 resolutions (not read)
//                46 palette entries (0: 256), 50 important colours (not read)
//                54 red, 58 green, 62 blue, 66 alpha masks (in headers of
//                   52, 56 or more bytes; after a 40-byte header, three masks
//                   follow it for compression 3, four for 6)
//   palette      behind the header and masks, 4-byte entries: blue, green,
//                red, 0; only entries before the pixels count
//   pixels       rows from the offset, each padded to a multiple of 4
//                bytes (the last row's padding may be missing):
//                  8 bits   a palette index
//                  16 bits  without masks a 5-5-5 word (bit 15, red 10 to
//                           14, green 5 to 9, blue 0 to 4)
//                  24 bits  blue, green, red
//                  32 bits  without masks blue, green, red and a fourth
//                           byte, alpha unless it is 0 everywhere
//                16 and 32 bits with masks: each mask is one run of 1 to
//                8 bits, none overlapping, red, green and blue nonzero; an
//                alpha mask of 0 means no alpha
#pragma once

#include <cstddef>
#include <cstdint>

#include "edited/edited_picture.h"

namespace kit {
namespace edited {

// Whether the file begins as a BMP file does, with "BM".
bool looks_like_bmp(const uint8_t* data, size_t size);

// Reads a BMP file into picture (edited/edited_picture.h).
void read_bmp(const uint8_t* data, size_t size, const EditedTarget& target, EditedPicture& picture);

} // namespace edited
} // namespace kit
