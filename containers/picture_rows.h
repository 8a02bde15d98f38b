// A checked picture block into rows in a caller's buffer, in its layout and
// pixel format: the consumer of the decoder's rows for a front end that
// holds a picture whole.
#pragma once

#include <cstdint>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "containers/pixel_formats.h"
#include "containers/walk.h"

namespace kit {

// Decodes the picture block whose packed streams packed holds and writes
// its rows to out in the layout, converted to the format: the picture's own
// width * height pixels, or with on_canvas the frame's canvas (a zero pixel
// of the container where the picture does not cover it) with the picture
// placed and clipped on it as edition 1.03 does (decode/canvas.h). The
// layout is that of these rows and out holds its bytes; the caller has
// checked them. In RGBA8 the rows follow the kit's rule of transparency
// (decode/alpha_rule.h), unless stored_alpha asks for the fourth bytes as
// they are. Errors of decode_image_block, and out_of_memory.
Error decode_picture_rows(ByteSpan packed, const WalkItem& item, uint64_t max_picture_bytes, bool on_canvas,
                          const RowLayout& layout, PixelFormat format, bool stored_alpha, uint8_t* out);

} // namespace kit
