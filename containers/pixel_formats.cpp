/*
 * Converts rows of stored pixels into the format a caller asks for, and works out where those rows
 * lie in the caller's buffer. The conversion picks its output width at compile time and its input
 * order by the stored bytes per pixel. The layout does its size checks once, in the constructor,
 * and callers must see that it is valid before using its offsets.
 */
#include "containers/pixel_formats.h"

#include <cstring>

namespace kit {

namespace {

// A 5-bit channel widened to 8 bits: its top bits repeat in the low ones.
constexpr uint8_t widen5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }

// Out is the bytes written per pixel, 3 or 4. A stored_bytes outside 1 to 4 matches no case and
// leaves out untouched.
template <size_t Out>
void convert_to(const uint8_t* in, size_t count, uint32_t stored_bytes, uint8_t* out)
{
    switch (stored_bytes) {
    case 1:
        for (size_t i = 0; i < count; ++i, out += Out) {
            out[0] = out[1] = out[2] = in[i];
            if constexpr (Out == 4)
                out[3] = 255;
        }
        break;
    case 2:
        // A little-endian word: red in bits 10 to 14, green 5 to 9, blue 0 to 4.
        for (size_t i = 0; i < count; ++i, in += 2, out += Out) {
            // For example 0x7C00 gives red 31, widened to 255, with green and blue 0; a channel of
            // 16 becomes 128 | 4 = 132.
            const unsigned word = unsigned(in[0]) | unsigned(in[1]) << 8;
            out[0] = widen5(word >> 10 & 31);
            out[1] = widen5(word >> 5 & 31);
            out[2] = widen5(word & 31);
            if constexpr (Out == 4)
                out[3] = 255;
        }
        break;
    case 3:
        for (size_t i = 0; i < count; ++i, in += 3, out += Out) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if constexpr (Out == 4)
                out[3] = 255;
        }
        break;
    case 4:
        for (size_t i = 0; i < count; ++i, in += 4, out += Out) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if constexpr (Out == 4)
                out[3] = in[3];
        }
        break;
    }
}

} // namespace

void convert_pixels(const uint8_t* in, size_t count, uint32_t stored_bytes, PixelFormat format, uint8_t* out)
{
    switch (format) {
    case PixelFormat::native: std::memcpy(out, in, count * stored_bytes); break;
    case PixelFormat::rgb8: convert_to<3>(in, count, stored_bytes, out); break;
    case PixelFormat::rgba8: convert_to<4>(in, count, stored_bytes, out); break;
    }
}

RowLayout::RowLayout(uint32_t width, uint32_t height, uint32_t stored_bytes, PixelFormat format, size_t stride,
                     bool bottom_up)
    : height_(height), bottom_up_(bottom_up)
{
    const uint64_t row = uint64_t(width) * pixel_bytes(format, stored_bytes); // below 2^34
    // Returning here leaves valid_ false and the sizes 0.
    if (row > SIZE_MAX || (stride != 0 && stride < row))
        return;
    row_bytes_ = size_t(row);
    stride_ = stride == 0 ? row_bytes_ : stride;
    valid_ = true;
    // An empty picture is a valid layout of 0 bytes; leaving now also keeps height - 1 from
    // wrapping.
    if (height == 0 || row == 0)
        return;
    // stride * (height - 1) + row, without passing 64 bits.
    const uint64_t rows_above = uint64_t(height) - 1;
    if (rows_above != 0 && uint64_t(stride_) > (UINT64_MAX - row) / rows_above) {
        valid_ = false;
        return;
    }
    // The last row needs no padding: 5 RGB8 pixels with stride 16 and height 3 take 16 * 2 + 15 =
    // 47 bytes.
    buffer_bytes_ = uint64_t(stride_) * rows_above + row;
}

} // namespace kit
