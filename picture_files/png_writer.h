// PNG files of 8-bit grey, RGB and RGBA pictures.
//
// A file is the 8-byte signature 89 50 4E 47 0D 0A 1A 0A and chunks, each
// the 4-byte length of its data, its 4-byte type, the data and the CRC-32
// of type and data; all numbers are big-endian.
//
//   IHDR  width and height (4 bytes each, 1 to 2^31 - 1), bit depth (8),
//         colour type (0 grey, 2 RGB, 6 RGBA), compression, filter and
//         interlace method (0 each)
//   IDAT  a piece of the zlib stream of the filtered rows, top row first
//         (picture_files/png_filter.h); the pieces of all IDAT chunks, in order,
//         make the one stream
//   IEND  no data
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "base/simd.h"
#include "picture_files/png_filter.h"
#include "output/output_sink.h"

namespace kit {

// Bytes of zlib stream in each IDAT chunk but the last; below the size
// of the blocks that lie on huge pages (base/byte_buffer.h), so that the
// pieces of a stream made a row at a time cost no more than their bytes.
constexpr size_t PNG_IDAT_BYTES = size_t(512) << 10;

// Rows in the containers' order (PngPicture::allocate), top row first,
// converted to the PNG's pixels and filtered one after another.
class RowFilter {
public:
    // alpha: with 4 bytes per pixel, whether the PNG is RGBA (the rows
    // carry alpha: decode/alpha_rule.h) or RGB. False when memory runs out.
    bool allocate(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, bool alpha, SimdLevel level);
    // The PNG's colour type: 0 grey, 2 RGB, 6 RGBA.
    uint8_t colour() const { return colour_; }
    // Bytes of a filtered row, its type byte included.
    size_t filtered_bytes() const { return png_row_bytes_ + 1; }
    // Filters the next row into out, which may overlap the row: the row is
    // converted before anything is written.
    void next(const uint8_t* row, uint8_t* out);

private:
    uint32_t width_ = 0;
    uint32_t bytes_per_pixel_ = 0;
    uint8_t colour_ = 0;
    size_t pixel_bytes_ = 0;
    size_t png_row_bytes_ = 0;
    PngRowFilter filter_ = nullptr;
    unsigned allowed_ = 0;
    ByteBuffer scratch_;
    uint8_t* row_ = nullptr;
    uint8_t* prior_ = nullptr;
};

// A picture on its way to a PNG file: its rows are put in place, then
// converted, filtered and compressed in the same memory, so that the
// picture is held once, with the compressed stream beside it.
class PngPicture {
public:
    // A picture of width by height pixels of bytes_per_pixel bytes in the
    // containers' order:
    //   1  grey
    //   2  a little-endian word, red in bits 10 to 14, green in 5 to 9,
    //      blue in 0 to 4: RGB, each channel v widened to (v << 3) | (v >> 2)
    //   3  blue, green, red: RGB
    //   4  blue, green, red, alpha: RGBA, or RGB when the picture carries
    //      no alpha by the rule of decode/alpha_rule.h (every fourth byte 0)
    //   png_unfit              no pixels, or a side past 2^31 - 1
    //   unsupported_bit_depth  not 1 to 4 bytes per pixel
    //   out_of_memory
    Error allocate(uint32_t width, uint32_t height, uint32_t bytes_per_pixel);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // Bytes of one row, width * bytes_per_pixel.
    size_t row_bytes() const { return row_bytes_; }
    size_t stride() const { return stride_; }
    // Where row y, counted from the top, goes; rows lie stride() apart, and
    // the bytes between them are the picture's own.
    uint8_t* row(uint32_t y) { return buffer_.data() + size_t(y) * stride_; }

    // Writes the file of the rows at path through sink, and releases the
    // rows. level: at most best_simd_level(); the tests try each one.
    //   out_of_memory, open_failed, write_failed
    Status write(OutputSink& sink, const std::string& path, SimdLevel level = best_simd_level());

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t bytes_per_pixel_ = 0;
    size_t row_bytes_ = 0;
    size_t stride_ = 0;
    ByteBuffer buffer_;
};

// A PNG file made a row at a time, top row first, for a picture that is
// not held whole: each row is converted and filtered as it comes, the
// filtered rows are compressed about 256 KiB at a time with zlib, whose
// stream alone is held, in the pieces that become the IDAT chunks. With
// libpng's settings, as the zlib build's PngPicture, whatever the build.
class PngRowStream {
public:
    PngRowStream();
    ~PngRowStream();
    PngRowStream(const PngRowStream&) = delete;
    PngRowStream& operator=(const PngRowStream&) = delete;

    // As PngPicture::allocate; alpha tells, for 4 bytes per pixel, whether
    // the file is RGBA (some fourth byte is not 0) or RGB.
    Error begin(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, bool alpha);
    // Bytes of one row in the containers' order, width * bytes_per_pixel.
    size_t row_bytes() const { return row_bytes_; }
    // The next row, top row first. out_of_memory.
    Error add_row(const uint8_t* row);
    // Writes the file once all rows are in (pixels_shorter_than_rows
    // before). open_failed, write_failed.
    Status finish(OutputSink& sink, const std::string& path);

private:
    struct Deflater;
    Error compress(const uint8_t* data, size_t size, bool last);

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    size_t row_bytes_ = 0;
    RowFilter filter_;
    ByteBuffer slice_;
    uint32_t slice_rows_ = 0;
    uint32_t rows_in_slice_ = 0;
    uint32_t rows_done_ = 0;
    std::unique_ptr<Deflater> deflater_;
    std::vector<ByteBuffer> pieces_;
    size_t filled_ = 0; // bytes of the last piece
};

// Writes rows_top_down, height rows of width * bytes_per_pixel bytes
// (PngPicture::allocate tells the pixels) top row first and row_stride
// apart, as a PNG file. The errors of PngPicture.
Status write_png(OutputSink& sink, const std::string& path, const uint8_t* rows_top_down, size_t row_stride,
                 uint32_t width, uint32_t height, uint32_t bytes_per_pixel, SimdLevel level = best_simd_level());

} // namespace kit
