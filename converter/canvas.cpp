#include "converter/canvas.h"

#include <algorithm>
#include <cstring>

#include "decode/image_block.h"

namespace kit {

Error canvas_size(const Placement& placement, uint32_t bytes_per_pixel, uint64_t max_canvas_bytes,
                  uint64_t& canvas_bytes)
{
    const PictureGeometry canvas_geometry{placement.canvas_width, placement.canvas_height, bytes_per_pixel};
    if (const Error error = picture_row_bytes(canvas_geometry, canvas_bytes); error != Error::none)
        return error;
    return canvas_bytes > max_canvas_bytes ? Error::too_large : Error::none;
}

CanvasClip clip_to_canvas(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, const Placement& placement)
{
    CanvasClip clip;
    clip.canvas_height = placement.canvas_height;
    // Picture row i (from the bottom) lands on canvas row
    // canvas_height - offset_y - height + i, counted from the bottom.
    clip.first_row = int64_t(placement.canvas_height) - placement.offset_y - int64_t(height);
    // Visible columns, in canvas pixels.
    const int64_t left = std::max<int64_t>(0, placement.offset_x);
    const int64_t right = std::min<int64_t>(placement.canvas_width, int64_t(placement.offset_x) + width);
    if (left >= right)
        return clip;
    const size_t pixel = bytes_per_pixel;
    clip.copy_bytes = size_t(right - left) * pixel;
    clip.source_x = size_t(left - placement.offset_x) * pixel;
    clip.dest_x = size_t(left) * pixel;
    return clip;
}

Error place_on_canvas(const uint8_t* picture, uint32_t width, uint32_t height, uint32_t bytes_per_pixel,
                      const Placement& placement, uint64_t max_canvas_bytes, ByteBuffer& canvas)
{
    canvas.reset();
    uint64_t canvas_bytes = 0;
    if (const Error error = canvas_size(placement, bytes_per_pixel, max_canvas_bytes, canvas_bytes);
        error != Error::none)
        return error;
    if (!canvas.allocate_zeroed(size_t(canvas_bytes)))
        return Error::out_of_memory;

    const CanvasClip clip = clip_to_canvas(width, height, bytes_per_pixel, placement);
    const size_t picture_row = size_t(width) * bytes_per_pixel;
    const size_t canvas_row = size_t(placement.canvas_width) * bytes_per_pixel;
    size_t row = 0;
    for (uint32_t i = 0; i < height; ++i)
        if (clip.lands(i, row))
            std::memcpy(canvas.data() + row * canvas_row + clip.dest_x,
                        picture + size_t(i) * picture_row + clip.source_x, clip.copy_bytes);
    return Error::none;
}

} // namespace kit
