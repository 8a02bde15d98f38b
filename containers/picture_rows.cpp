#include "containers/picture_rows.h"

#include <cstdint>

#include "decode/alpha_rule.h"
#include "decode/canvas.h"
#include "decode/image_block.h"
#include "decode/rows.h"

namespace kit {

namespace {

// Writes height rows of width pixels of stored bytes of a source, which
// gives them bottom row first, into the layout, each converted to the
// format as it comes; RGBA8 then follows the rule of transparency over the
// whole picture, unless stored_alpha.
Error lay_out_decoded_rows(RowSource& rows, uint32_t width, uint32_t height, uint32_t stored,
                           const RowLayout& layout, PixelFormat format, bool stored_alpha, uint8_t* out)
{
    const size_t row_bytes = size_t(width) * stored;
    if (row_bytes == 0 || height == 0)
        return Error::none;
    RowBatches batches(rows, row_bytes, height);
    if (!batches.allocate())
        return Error::out_of_memory;
    for (uint32_t i = 0; i < height; ++i)
        convert_pixels(batches.row(i), width, stored, format, out + layout.row_offset(height - 1 - i));
    // Bottom row first or not, the rows lie a stride apart from out.
    if (format == PixelFormat::rgba8 && !stored_alpha)
        apply_alpha_rule(out, layout.stride(), width, height, stored);
    return Error::none;
}

} // namespace

Error decode_picture_rows(ByteSpan packed, const WalkItem& item, uint64_t max_picture_bytes, bool on_canvas,
                          const RowLayout& layout, PixelFormat format, bool stored_alpha, uint8_t* out)
{
    const PictureGeometry& geometry = item.geometry;
    CheckedBlock block;
    if (const Error error = decode_image_block(packed, geometry, item.sizes, max_picture_bytes, block);
        error != Error::none)
        return error;
    // The list of runs holds all that the rows need of the control stream;
    // the block is decoded once, so its memory goes as the rows come.
    // Its pages are given back whatever the allocator keeps of the block.
    block.control.release_pages(0, SIZE_MAX);
    block.control.reset();
    const uint32_t stored = geometry.bytes_per_pixel;
    if (on_canvas) {
        const Placement& placement = item.placement;
        CanvasRows rows(block, geometry, placement, BlockUse::consumed);
        if (const Error error = rows.allocate(); error != Error::none)
            return error;
        return lay_out_decoded_rows(rows, placement.canvas_width, placement.canvas_height, stored, layout, format,
                                    stored_alpha, out);
    }
    PictureRows rows(block, geometry, BlockUse::consumed);
    if (const Error error = rows.allocate(); error != Error::none)
        return error;
    return lay_out_decoded_rows(rows, geometry.width, geometry.height, stored, layout, format, stored_alpha, out);
}

} // namespace kit
