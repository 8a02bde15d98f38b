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

// Bytes of a canvas of bytes_per_pixel bytes per pixel.
//   picture_size_overflows  the canvas's padded rows would not fit in 32 bits
//   too_large               the canvas passes max_canvas_bytes
//   unsupported_bit_depth
Error canvas_size(const Placement& placement, uint32_t bytes_per_pixel, uint64_t max_canvas_bytes,
                  uint64_t& canvas_bytes);

// Where the rows of a picture of width by height pixels land on its canvas,
// clipped to the canvas. Rows are counted from the bottom in both.
struct CanvasClip {
    // The visible part of each picture row: copy_bytes bytes (0 when no
    // column is visible) from byte source_x of the picture row to byte
    // dest_x of the canvas row.
    size_t source_x = 0;
    size_t dest_x = 0;
    size_t copy_bytes = 0;
    // The canvas row of picture row 0; picture row i lands on first_row + i.
    int64_t first_row = 0;
    uint32_t canvas_height = 0;

    // Whether picture row i lands on the canvas, and on which row.
    bool lands(uint32_t i, size_t& canvas_row) const
    {
        const int64_t row = first_row + i;
        if (copy_bytes == 0 || row < 0 || row >= int64_t(canvas_height))
            return false;
        canvas_row = size_t(row);
        return true;
    }
};

CanvasClip clip_to_canvas(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, const Placement& placement);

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
