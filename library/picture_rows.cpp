#include "library/picture_rows.h"

#include <cstring>

#include "converter/canvas.h"
#include "decode/image_block.h"

namespace kit {

Error decode_picture_rows(ByteReader& input, const WalkItem& item, uint64_t max_picture_bytes, bool on_canvas,
                          const RowLayout& layout, PixelFormat format, uint8_t* out)
{
    const PictureGeometry& geometry = item.geometry;
    CheckedBlock block;
    if (const Error error = decode_image_block(input, geometry, item.sizes, max_picture_bytes, block);
        error != Error::none)
        return error;
    const uint32_t stored = geometry.bytes_per_pixel;
    const size_t out_pixel = pixel_bytes(format, stored);
    const size_t row_bytes = size_t(geometry.width) * stored;
    // The rows that land in the output, and where: bottom row first from
    // the decoder, in the layout's order in the output.
    uint32_t first_row = 0;
    uint32_t end_row = geometry.height;
    size_t source_x = 0;
    size_t copy_pixels = geometry.width;
    size_t out_x = 0;
    int64_t out_first_row = 0; // output row counted from the bottom of picture row 0
    const uint32_t out_height = layout.height();
    if (on_canvas) {
        const Placement& placement = item.placement;
        for (uint32_t y = 0; y < out_height; ++y)
            fill_background(out + layout.row_offset(y), placement.canvas_width, stored, format);
        const CanvasClip clip = clip_to_canvas(geometry.width, geometry.height, placement);
        if (clip.empty())
            return Error::none;
        first_row = clip.first_visible_row;
        end_row = clip.end_visible_row;
        source_x = size_t(clip.picture_left) * stored;
        out_x = size_t(clip.left) * out_pixel;
        copy_pixels = size_t(clip.right - clip.left);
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
        const uint32_t from_top = uint32_t(out_height - 1 - (out_first_row + i));
        convert_pixels(batches.row(i) + source_x, copy_pixels, stored, format, out + layout.row_offset(from_top) + out_x);
    }
    return Error::none;
}

} // namespace kit
