// Edition 1.03 places every picture on its frame's canvas.
#pragma once

#include <cstdint>

#include "common/byte_buffer.h"
#include "common/error.h"

namespace kit {

struct Placement {
    uint32_t canvas_width = 0;
    uint32_t canvas_height = 0;
    // Pixels from the canvas's left and top edges to the picture's, signed.
    int32_t offset_x = 0;
    int32_t offset_y = 0;
};

// Copies the picture (bottom row first, as decoded) into a new zero-filled
// canvas buffer, bottom row first too. Only the part of the picture that
// lies inside the canvas is drawn. The picture holds at least
// height * width * bytes_per_pixel bytes.
//   picture_size_overflows  the canvas's padded rows would not fit in 32 bits
//   too_large               the canvas passes max_canvas_bytes
//   out_of_memory
Error place_on_canvas(const uint8_t* picture, uint32_t width, uint32_t height, uint32_t bytes_per_pixel,
                      const Placement& placement, uint64_t max_canvas_bytes, ByteBuffer& canvas);

} // namespace kit
