// The one place where the library turns a picture block into rows in a
// buffer of the caller, over the decoder's producer of checked rows.
#pragma once

#include <cstdint>

#include "common/error.h"
#include "common/input.h"
#include "converter/walk.h"
#include "library/pixel_formats.h"

namespace kit {

// Decodes the picture block at the input's position and writes its rows to
// out in the layout, converted to the format: the picture's own width *
// height pixels, or with on_canvas the frame's canvas (the format's zero
// pixel where the picture does not cover it) with the picture placed and
// clipped on it as edition 1.03 does. The layout is that of these rows and
// out holds its bytes; the caller has checked them. Errors of
// decode_image_block, and out_of_memory.
Error decode_picture_rows(ByteReader& input, const WalkItem& item, uint64_t max_picture_bytes, bool on_canvas,
                          const RowLayout& layout, PixelFormat format, uint8_t* out);

} // namespace kit
