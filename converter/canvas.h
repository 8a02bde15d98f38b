// Edition 1.03 places every picture on its frame's canvas.
//
// The canvas is canvas_width by canvas_height pixels of the picture's
// depth, black (all bytes 0) where the picture does not cover it. The
// picture's left edge lies offset_x pixels right of the canvas's left edge
// and its top edge offset_y pixels below the canvas's top edge; both are
// signed, and only the part of the picture inside the canvas is drawn.
// Rows count from the bottom as in the BMP file, so picture row i (from
// the bottom) lands on canvas row i + first_row, where
// first_row = canvas_height - offset_y - height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bmp_writer.h"
#include "common/byte_buffer.h"
#include "common/error.h"
#include "common/output_sink.h"
#include "decode/image_block.h"

namespace kit {

struct Placement {
    uint32_t canvas_width = 0;
    uint32_t canvas_height = 0;
    // Pixels from the canvas's left and top edges to the picture's, signed.
    int32_t offset_x = 0;
    int32_t offset_y = 0;
};

// The part of a picture that lies inside its canvas.
struct CanvasClip {
    // Canvas row of picture row 0, both counted from the bottom.
    int64_t first_row = 0;
    // Picture rows first_visible_row up to, not including, end_visible_row
    // lie on the canvas; none when they are equal.
    uint32_t first_visible_row = 0;
    uint32_t end_visible_row = 0;
    // Canvas columns left up to, not including, right show picture columns
    // from left - offset_x on.
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t picture_left = 0;

    bool empty() const { return first_visible_row == end_visible_row; }
};

CanvasClip clip_to_canvas(uint32_t width, uint32_t height, const Placement& placement);

// The canvas's size in bytes, canvas_width * canvas_height pixels.
//   picture_size_overflows  the canvas's padded rows would not fit in 32 bits
//   too_large               the canvas passes max_canvas_bytes
//   unsupported_bit_depth
Error canvas_size(const Placement& placement, uint32_t bytes_per_pixel, uint64_t max_canvas_bytes,
                  uint64_t& canvas_bytes);

// A picture's rows in order, bottom row first, produced a batch of about
// chunk_bytes at a time into one buffer whose first slot keeps the row
// before the batch, which the next row adds.
class RowBatches {
public:
    // The first height rows of rows, of row_bytes bytes each.
    RowBatches(BmpRows& rows, size_t row_bytes, uint32_t height, size_t chunk_bytes);

    bool allocate() { return buffer_.allocate((size_t(batch_) + 1) * row_bytes_); }

    // Row i, counted from the bottom, valid until the next call; i never
    // goes below an earlier i.
    const uint8_t* row(uint32_t i);

private:
    BmpRows& rows_;
    size_t row_bytes_;
    uint32_t height_;
    uint32_t batch_;
    uint32_t first_ = 0;
    uint32_t count_ = 0;
    ByteBuffer buffer_;
};

// Writes the picture of a checked block placed on its canvas, as the BMP
// file that write_bmp without flags makes of the whole canvas, bottom row
// first. Neither the canvas nor the picture is held: the file is written in
// order, about chunk_bytes at a time, from the picture's rows as they are
// reconstructed, at most two of them held at once. Rows above the canvas
// are not reconstructed; those below it are, since every row adds the one
// below it, but are not written.
//   picture_size_overflows  the canvas's padded rows would not fit in 32 bits
//   too_large               the canvas passes max_canvas_bytes
//   the errors of write_bmp_rows_on_black and write_bmp_padded_rows
Status place_on_canvas(OutputSink& sink, const std::string& path, const CheckedBlock& block,
                       const PictureGeometry& geometry, const Placement& placement, uint64_t max_canvas_bytes,
                       size_t chunk_bytes = BMP_CHUNK_BYTES);

} // namespace kit
