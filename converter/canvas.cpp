#include "converter/canvas.h"

#include <algorithm>
#include <cstring>

#include "decode/image_block.h"

namespace kit {

Error place_on_canvas(const uint8_t* picture, uint32_t width, uint32_t height, uint32_t bytes_per_pixel,
                      const Placement& placement, uint64_t max_canvas_bytes, ByteBuffer& canvas)
{
    canvas.reset();
    uint64_t canvas_bytes = 0;
    const PictureGeometry canvas_geometry{placement.canvas_width, placement.canvas_height, bytes_per_pixel};
    if (const Error error = picture_row_bytes(canvas_geometry, canvas_bytes); error != Error::none)
        return error;
    if (canvas_bytes > max_canvas_bytes)
        return Error::too_large;
    if (!canvas.allocate_zeroed(size_t(canvas_bytes)))
        return Error::out_of_memory;

    // Visible columns, in canvas pixels.
    const int64_t left = std::max<int64_t>(0, placement.offset_x);
    const int64_t right = std::min<int64_t>(placement.canvas_width, int64_t(placement.offset_x) + width);
    if (left >= right)
        return Error::none;
    const size_t pixel = bytes_per_pixel;
    const size_t copy_bytes = size_t(right - left) * pixel;
    const size_t source_x = size_t(left - placement.offset_x) * pixel;
    const size_t picture_row = size_t(width) * pixel;
    const size_t canvas_row = size_t(placement.canvas_width) * pixel;

    // Picture row i (from the bottom) lands on canvas row
    // canvas_height - offset_y - height + i, counted from the bottom.
    const int64_t first_row = int64_t(placement.canvas_height) - placement.offset_y - int64_t(height);
    for (uint32_t i = 0; i < height; ++i) {
        const int64_t row = first_row + i;
        if (row < 0 || row >= int64_t(placement.canvas_height))
            continue;
        std::memcpy(canvas.data() + size_t(row) * canvas_row + size_t(left) * pixel,
                    picture + size_t(i) * picture_row + source_x, copy_bytes);
    }
    return Error::none;
}

} // namespace kit
