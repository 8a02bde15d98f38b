// PNG files, read through libpng from memory.
//
// A file is the 8-byte signature 89 50 4E 47 0D 0A 1A 0A and chunks, each
// the 4-byte big-endian length of its data, its type, the data and a CRC.
// The reader takes what the pixels need and skips every other chunk
// unread:
//   IHDR  width, height (1 to 2^31 - 1), bit depth (1, 2, 4, 8 or 16),
//         colour type (0 grey, 2 RGB, 3 palette, 4 grey and alpha,
//         6 RGBA) and interlace method (0 none, 1 Adam7)
//   PLTE  the palette: red, green, blue, 3 bytes an entry
//   tRNS  alpha of the first palette entries, or the one transparent grey
//         or RGB colour of a picture without an alpha channel
//   IDAT  the zlib stream of the filtered rows
//
// libpng gives the rows with samples of 1, 2 and 4 bits widened to 8 (grey
// by repeating bits, palette indexes as they are), a tRNS colour as an
// alpha channel, and 16-bit samples as they are (the reader takes them
// only where high and low byte agree); the palette is expanded here, and
// an index past it refused. Interlaced files are put together by libpng,
// a pass at a time, in a buffer of the whole picture.
//
// libpng reports errors through a longjmp to the setjmp of the function
// that called it; the functions that hold a setjmp hold no object with a
// destructor, and all buffers are allocated outside them. Its warnings and
// errors are never printed. Its limits: width and height at most
// max_bytes (a larger side exceeds max_bytes anyway), at most 1 MiB for a
// chunk's data, and no ancillary chunk kept but tRNS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edited/edited_picture.h"

namespace kit {
namespace edited {

// Whether the file begins with the PNG signature.
bool looks_like_png(const uint8_t* data, size_t size);

// Reads a PNG file into picture (edited/edited_picture.h).
void read_png(const uint8_t* data, size_t size, const EditedTarget& target, EditedPicture& picture);

} // namespace edited
} // namespace kit
