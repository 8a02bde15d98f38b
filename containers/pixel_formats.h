// The pixel formats and row layouts in which a front end takes a picture's
// rows: the container's own bytes, RGB8 or RGBA8, with a stride and top or
// bottom row first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit {

enum class PixelFormat { native, rgb8, rgba8 };

// Bytes of one pixel of the format, for a picture of stored_bytes (1 to 4)
// bytes a pixel.
constexpr size_t pixel_bytes(PixelFormat format, uint32_t stored_bytes)
{
    return format == PixelFormat::native ? stored_bytes : format == PixelFormat::rgb8 ? 3 : 4;
}

// Converts count pixels of stored_bytes bytes each, in the container's
// order (grey; a little-endian 5-5-5 word, red highest; blue, green, red;
// blue, green, red, alpha), into the format. 5-bit channels are widened by
// repeating their top bits, (v << 3) | (v >> 2), so that 31 becomes 255;
// grey goes into all three channels; alpha is 255 where none is stored, and
// the stored fourth byte otherwise (the rule of decode/alpha_rule.h applies
// to whole pictures, after the conversion).
// in and out do not overlap.
void convert_pixels(const uint8_t* in, size_t count, uint32_t stored_bytes, PixelFormat format, uint8_t* out);

// Where the rows of a width by height picture go in the caller's buffer.
class RowLayout {
public:
    // stride 0 packs the rows; bottom_up puts the bottom row first.
    RowLayout(uint32_t width, uint32_t height, uint32_t stored_bytes, PixelFormat format, size_t stride,
              bool bottom_up);

    // Whether the layout exists: a nonzero stride is at least a row's bytes,
    // and the buffer's size fits in 64 bits (checked before it is computed).
    bool valid() const { return valid_; }
    // Bytes of the buffer: stride * (height - 1) + one row; 0 without rows
    // or pixels.
    uint64_t buffer_bytes() const { return buffer_bytes_; }
    size_t row_bytes() const { return row_bytes_; }
    // Bytes from one row's start to the next one's, in a valid layout.
    size_t stride() const { return stride_; }
    uint32_t height() const { return height_; }

    // The byte offset of row y, counted from the top, in a valid layout.
    size_t row_offset(uint32_t y_from_top) const
    {
        const uint32_t slot = bottom_up_ ? height_ - 1 - y_from_top : y_from_top;
        return size_t(slot) * stride_;
    }

private:
    size_t row_bytes_ = 0;
    size_t stride_ = 0;
    uint32_t height_ = 0;
    bool bottom_up_ = false;
    bool valid_ = false;
    uint64_t buffer_bytes_ = 0;
};

} // namespace kit
