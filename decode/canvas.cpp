/*
 * Clips a picture to its canvas and produces the canvas's rows from the bottom up. The
 * constructors fix the clip and whether picture rows are whole canvas rows; allocate() must
 * succeed before next_rows(), which continues from row_ at each call. Each canvas row is either
 * black, reconstructed straight into the output, or put together from a batched picture row with
 * black on both sides.
 */
#include "decode/canvas.h"

#include <algorithm>
#include <cstring>

namespace kit {

CanvasClip clip_to_canvas(uint32_t width, uint32_t height, const Placement& placement)
{
    CanvasClip clip;
    // Negative when the picture reaches below the canvas: canvas height 10, offset_y 5 and height
    // 8 give -3, so picture row 3 lands on canvas row 0. Signed 64-bit sums keep large sizes and
    // offsets from wrapping.
    clip.first_row = int64_t(placement.canvas_height) - placement.offset_y - int64_t(height);
    const int64_t left = std::max<int64_t>(0, placement.offset_x);
    const int64_t right = std::min<int64_t>(placement.canvas_width, int64_t(placement.offset_x) + width);
    // Both visible rows are still 0 here, which is what makes the clip empty.
    if (left >= right)
        return clip;
    // With first_row -3, canvas height 10 and picture height 8, first is 3 and end is 13 cut to 8:
    // five rows show.
    const int64_t first = std::clamp<int64_t>(-clip.first_row, 0, height);
    const int64_t end = std::clamp<int64_t>(int64_t(placement.canvas_height) - clip.first_row, 0, height);
    if (first >= end)
        return clip;
    clip.first_visible_row = uint32_t(first);
    clip.end_visible_row = uint32_t(end);
    clip.left = uint32_t(left);
    clip.right = uint32_t(right);
    clip.picture_left = uint32_t(left - placement.offset_x);
    return clip;
}

Error canvas_size(const Placement& placement, uint32_t bytes_per_pixel, uint64_t max_canvas_bytes,
                  uint64_t& canvas_bytes)
{
    const PictureGeometry canvas{placement.canvas_width, placement.canvas_height, bytes_per_pixel};
    if (const Error error = picture_row_bytes(canvas, canvas_bytes); error != Error::none)
        return error;
    return canvas_bytes > max_canvas_bytes ? Error::too_large : Error::none;
}

// batches_ is built from clip_, pixel_ and picture_, so these must stay declared before it. Its
// row limit is end_visible_row, which keeps it from going on to rows above the canvas.
CanvasRows::CanvasRows(const CheckedBlock& block, const PictureGeometry& geometry, const Placement& placement,
                       size_t chunk_bytes)
    : clip_(clip_to_canvas(geometry.width, geometry.height, placement)), pixel_(geometry.bytes_per_pixel),
      row_bytes_(size_t(placement.canvas_width) * pixel_),
      in_place_(!clip_.empty() && placement.offset_x == 0 && geometry.width == placement.canvas_width),
      picture_(block, geometry), batches_(picture_, size_t(geometry.width) * pixel_, clip_.end_visible_row, chunk_bytes)
{
}

CanvasRows::CanvasRows(CheckedBlock& block, const PictureGeometry& geometry, const Placement& placement, BlockUse use)
    : clip_(clip_to_canvas(geometry.width, geometry.height, placement)), pixel_(geometry.bytes_per_pixel),
      row_bytes_(size_t(placement.canvas_width) * pixel_),
      in_place_(!clip_.empty() && placement.offset_x == 0 && geometry.width == placement.canvas_width),
      picture_(block, geometry, use),
      batches_(picture_, size_t(geometry.width) * pixel_, clip_.end_visible_row, ROW_CHUNK_BYTES)
{
}

Error CanvasRows::allocate()
{
    // With an empty clip next_rows() finds no crossed row, so picture_ and batches_ are never used
    // and need no memory.
    if (clip_.empty())
        return Error::none;
    if (picture_.allocate() != Error::none || (!in_place_ && !batches_.allocate()))
        return Error::out_of_memory;
    return Error::none;
}

void CanvasRows::next_rows(uint8_t* out, size_t stride, uint32_t count)
{
    while (count != 0) {
        const int64_t picture_row = int64_t(row_) - clip_.first_row;
        const bool crossed = picture_row >= clip_.first_visible_row && picture_row < clip_.end_visible_row;
        if (!crossed) {
            // Clears the row's own bytes only; any padding up to stride is left as it was.
            std::memset(out, 0, row_bytes_);
            out += stride;
            ++row_;
            --count;
            continue;
        }
        const uint32_t row = uint32_t(picture_row);
        if (in_place_) {
            // Takes as many rows in one go as the caller wants and the picture still has on the
            // canvas.
            uint32_t rows = std::min(count, clip_.end_visible_row - row);
            row_ += rows;
            count -= rows;
            // Canvas rows are taken in order from 0, so the first crossed one is this row, and
            // this branch runs once.
            if (row == clip_.first_visible_row) {
                // The rows below the canvas are reconstructed first, each in
                // place over the one before it in the first visible row's
                // place: they cost no memory of their own.
                for (uint32_t i = 0; i < row; ++i)
                    picture_.next_rows(out, stride, 1, out);
                // Row 0 has no row below it and so gets a null pointer.
                picture_.next_rows(out, stride, 1, row != 0 ? out : nullptr);
                out += stride;
                --rows;
            }
            if (rows != 0)
                picture_.next_rows(out, stride, rows);
            out += size_t(rows) * stride;
            continue;
        }
        // For 3-byte pixels, a canvas 10 wide, offset_x -2 and a picture 6 wide, left is 0 and
        // right 12: 12 bytes are copied from byte 6 of the picture row, and the last 18 are
        // cleared.
        const size_t left = size_t(clip_.left) * pixel_;
        const size_t right = size_t(clip_.right) * pixel_;
        std::memset(out, 0, left);
        std::memcpy(out + left, batches_.row(row) + size_t(clip_.picture_left) * pixel_, right - left);
        std::memset(out + right, 0, row_bytes_ - right);
        out += stride;
        ++row_;
        --count;
    }
}

} // namespace kit
