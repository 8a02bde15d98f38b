// A picture placed on its frame's canvas, as edition 1.03 writes it and the
// library decodes it on request.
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

#include "base/error.h"
#include "decode/image_block.h"
#include "decode/rows.h"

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

// The canvas's rows, bottom row first, canvas_width * bytes_per_pixel bytes
// each: black, and in the rows that the picture crosses its visible columns.
// Neither the canvas nor the picture is held. Where the picture is as wide
// as the canvas and at its left edge, its rows are reconstructed straight
// into the canvas rows; else they are reconstructed a batch of about
// chunk_bytes at a time and their visible columns copied. Rows above the
// canvas are not reconstructed; those below it are, since every row adds
// the one below it, but are not given.
class CanvasRows final : public RowSource {
public:
    // The block must outlive the rows.
    CanvasRows(const CheckedBlock& block, const PictureGeometry& geometry, const Placement& placement,
               size_t chunk_bytes = ROW_CHUNK_BYTES);
    // Of a block that the rows may consume (BlockUse).
    CanvasRows(CheckedBlock& block, const PictureGeometry& geometry, const Placement& placement, BlockUse use);
    CanvasRows(const CanvasRows&) = delete;
    CanvasRows& operator=(const CanvasRows&) = delete;

    // out_of_memory; nothing else may be called then.
    Error allocate();
    void next_rows(uint8_t* out, size_t stride, uint32_t count) override;
    // A canvas has no bytes past its rows.
    void next_surplus(uint8_t*, size_t) override {}

private:
    CanvasClip clip_;
    size_t pixel_;
    size_t row_bytes_;
    // The picture's rows are whole canvas rows.
    bool in_place_;
    PictureRows picture_;
    RowBatches batches_;
    uint32_t row_ = 0; // the next canvas row
};

} // namespace kit
