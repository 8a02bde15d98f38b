#include "library/picture_rows.h"

#include <cstring>

#include "converter/canvas.h"
#include "decode/image_block.h"

namespace kit {

Error decode_picture_rows(ByteReader& input, const WalkItem& item, uint64_t max_picture_bytes, bool on_canvas,
                          uint8_t* out)
{
    const PictureGeometry& geometry = item.geometry;
    CheckedBlock block;
    if (const Error error = decode_image_block(input, geometry, item.sizes, max_picture_bytes, block);
        error != Error::none)
        return error;
    const size_t pixel = geometry.bytes_per_pixel;
    const size_t row_bytes = size_t(geometry.width) * pixel;
    // The rows that land in the output, and where: bottom row first from
    // the decoder, top row first in the output.
    uint32_t first_row = 0;
    uint32_t end_row = geometry.height;
    size_t source_x = 0;
    size_t copy_bytes = row_bytes;
    size_t out_x = 0;
    size_t out_row_bytes = row_bytes;
    int64_t out_first_row = 0; // output row counted from the bottom of picture row 0
    size_t out_height = geometry.height;
    if (on_canvas) {
        const Placement& placement = item.placement;
        const CanvasClip clip = clip_to_canvas(geometry.width, geometry.height, placement);
        out_row_bytes = size_t(placement.canvas_width) * pixel;
        out_height = placement.canvas_height;
        std::memset(out, 0, out_row_bytes * out_height);
        if (clip.empty())
            return Error::none;
        first_row = clip.first_visible_row;
        end_row = clip.end_visible_row;
        source_x = size_t(clip.picture_left) * pixel;
        out_x = size_t(clip.left) * pixel;
        copy_bytes = size_t(clip.right - clip.left) * pixel;
        out_first_row = clip.first_row;
    }
    if (row_bytes == 0 || first_row == end_row)
        return Error::none;

    // Rows below the visible ones are reconstructed too: each row adds the
    // one below it.
    PictureRows rows(block, geometry);
    RowBatches batches(rows, row_bytes, end_row, BMP_CHUNK_BYTES);
    if (rows.allocate() != Error::none || !batches.allocate())
        return Error::out_of_memory;
    for (uint32_t i = first_row; i < end_row; ++i) {
        const size_t from_bottom = size_t(out_first_row + i);
        std::memcpy(out + (out_height - 1 - from_bottom) * out_row_bytes + out_x, batches.row(i) + source_x,
                    copy_bytes);
    }
    return Error::none;
}

} // namespace kit
