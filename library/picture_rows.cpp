#include "library/picture_rows.h"

#include <algorithm>
#include <cstring>

#include "common/bmp_writer.h"
#include "decode/image_block.h"

namespace kit {

namespace {

// Where each row produced bottom row first goes: a bare picture's row i is
// row height - 1 - i of the output; on a canvas, the clipped part of it
// lands where the canvas's arithmetic puts it.
class RowPlacer {
public:
    RowPlacer(const WalkItem& item, bool on_canvas, uint8_t* out)
        : out_(out), row_bytes_(size_t(item.geometry.width) * item.geometry.bytes_per_pixel),
          height_(item.geometry.height), on_canvas_(on_canvas)
    {
        if (!on_canvas)
            return;
        const Placement& placement = item.placement;
        clip_ = clip_to_canvas(item.geometry.width, item.geometry.height, item.geometry.bytes_per_pixel, placement);
        canvas_row_bytes_ = size_t(placement.canvas_width) * item.geometry.bytes_per_pixel;
        canvas_height_ = placement.canvas_height;
        std::memset(out, 0, canvas_row_bytes_ * canvas_height_);
    }

    void place(uint32_t i, const uint8_t* row) const
    {
        if (!on_canvas_) {
            std::memcpy(out_ + size_t(height_ - 1 - i) * row_bytes_, row, row_bytes_);
            return;
        }
        size_t canvas_row = 0;
        if (clip_.lands(i, canvas_row))
            std::memcpy(out_ + (canvas_height_ - 1 - canvas_row) * canvas_row_bytes_ + clip_.dest_x,
                        row + clip_.source_x, clip_.copy_bytes);
    }

private:
    uint8_t* out_;
    size_t row_bytes_;
    uint32_t height_;
    bool on_canvas_;
    CanvasClip clip_;
    size_t canvas_row_bytes_ = 0;
    size_t canvas_height_ = 0;
};

} // namespace

Error decode_picture_rows(ByteReader& input, const WalkItem& item, uint64_t max_picture_bytes, bool on_canvas,
                          uint8_t* out)
{
    const PictureGeometry& geometry = item.geometry;
    CheckedBlock block;
    if (const Error error = check_image_block(input, geometry, item.sizes, max_picture_bytes, block);
        error != Error::none)
        return error;
    const RowPlacer placer(item, on_canvas, out);
    const size_t row_bytes = size_t(geometry.width) * geometry.bytes_per_pixel;
    if (row_bytes == 0 || geometry.height == 0)
        return Error::none;

    CheckedRows rows(block, geometry);
    if (const Error error = rows.start(); error != Error::none)
        return error;
    // A range of rows at a time behind one slot that keeps the previous
    // range's last row, which the next range's first row adds.
    const uint32_t range = uint32_t(std::clamp<size_t>(BMP_CHUNK_BYTES / row_bytes, 1, geometry.height));
    ByteBuffer scratch;
    if (!scratch.allocate((size_t(range) + 1) * row_bytes))
        return Error::out_of_memory;
    uint8_t* const first = scratch.data() + row_bytes;
    for (uint32_t done = 0; done < geometry.height;) {
        const uint32_t count = std::min(range, geometry.height - done);
        rows.next_rows(first, row_bytes, count);
        for (uint32_t j = 0; j < count; ++j)
            placer.place(done + j, first + size_t(j) * row_bytes);
        std::memcpy(scratch.data(), first + size_t(count - 1) * row_bytes, row_bytes);
        done += count;
    }
    return Error::none;
}

} // namespace kit
