/*
 * Decodes a picture block into checked form, then draws rows from it, of the whole canvas or of
 * the picture alone, into the caller's buffer. Both paths end in one copy that reverses the row
 * order and leaves no padding between rows.
 */
#include "library/picture_rows.h"

#include <cstring>

#include "decode/canvas.h"
#include "decode/image_block.h"
#include "decode/rows.h"

namespace kit {

namespace {

// Writes height rows of row_bytes bytes of a source, which gives them bottom
// row first, to out top row first.
Error copy_rows_top_down(RowSource& rows, size_t row_bytes, uint32_t height, uint8_t* out)
{
    // A picture without pixels succeeds before any batch is allocated, and out is not touched.
    if (row_bytes == 0 || height == 0)
        return Error::none;
    RowBatches batches(rows, row_bytes, height);
    if (!batches.allocate())
        return Error::out_of_memory;
    // With 3 rows, source row 0 goes to offset 2 * row_bytes and source row 2 to offset 0.
    for (uint32_t i = 0; i < height; ++i)
        std::memcpy(out + size_t(height - 1 - i) * row_bytes, batches.row(i), row_bytes);
    return Error::none;
}

} // namespace

Error decode_picture_rows(ByteSpan packed, const WalkItem& item, uint64_t max_picture_bytes, bool on_canvas,
                          uint8_t* out)
{
    const PictureGeometry& geometry = item.geometry;
    CheckedBlock block;
    if (const Error error = decode_image_block(packed, geometry, item.sizes, max_picture_bytes, block);
        error != Error::none)
        return error;
    const size_t pixel = geometry.bytes_per_pixel;
    if (on_canvas) {
        const Placement& placement = item.placement;
        CanvasRows rows(block, geometry, placement);
        if (const Error error = rows.allocate(); error != Error::none)
            return error;
        // Here out must hold canvas_width * canvas_height * pixel bytes, whatever the picture's
        // own size.
        return copy_rows_top_down(rows, size_t(placement.canvas_width) * pixel, placement.canvas_height, out);
    }
    PictureRows rows(block, geometry);
    if (const Error error = rows.allocate(); error != Error::none)
        return error;
    return copy_rows_top_down(rows, size_t(geometry.width) * pixel, geometry.height, out);
}

} // namespace kit
