#include "common/bmp_writer.h"

#include <algorithm>
#include <cstring>

#include "common/byte_buffer.h"

namespace kit {

namespace {

constexpr uint32_t palette_table_entries = 256;

void build_palette(uint8_t* table, uint32_t bytes_per_pixel, uint32_t palette_length, const uint8_t* palette,
                   bool reverse)
{
    for (uint32_t i = 0; i < palette_table_entries; ++i) {
        uint8_t* entry = table + 4 * i;
        entry[0] = entry[1] = entry[2] = uint8_t(i);
        entry[3] = 0;
    }
    if (bytes_per_pixel == 1 && palette)
        std::memcpy(table, palette, palette_length);
    if (reverse) {
        for (uint32_t i = 0; i < palette_table_entries; ++i) {
            uint8_t* entry = table + 4 * i;
            std::swap(entry[0], entry[3]);
            std::swap(entry[1], entry[2]);
        }
    }
}

void fill_headers(uint8_t* headers, uint32_t file_size, uint32_t pixel_offset, uint32_t width, uint32_t height,
                  uint32_t bytes_per_pixel)
{
    std::memset(headers, 0, BMP_HEADERS_SIZE);
    headers[0] = 'B';
    headers[1] = 'M';
    store_le32(headers + 2, file_size);
    store_le32(headers + 10, pixel_offset);
    store_le32(headers + 14, 40);
    store_le32(headers + 18, width);
    store_le32(headers + 22, height);
    store_le16(headers + 26, 1);
    store_le16(headers + 28, bytes_per_pixel * 8);
}

} // namespace

Status write_bmp_with_palette(OutputSink& sink, const std::string& path, const uint8_t* pixels, uint32_t length,
                              uint32_t width, uint32_t height, uint32_t bytes_per_pixel, uint32_t palette_entries,
                              const uint8_t* palette, uint32_t flags)
{
    const bool flip = flags & BMP_FLIP_ROWS;
    const bool swap = (flags & BMP_SWAP_RED_BLUE) && bytes_per_pixel >= 3;
    const bool unpadded = flags & BMP_UNPADDED_ROWS;
    const bool reverse = flags & BMP_REVERSE_PIXEL_BYTES;
    const bool convert = flip || swap || unpadded || reverse;

    // The bit count is a 16-bit field.
    if (bytes_per_pixel > 0xFFFF / 8)
        return Error::bmp_too_large;
    palette_entries = std::min(palette_entries, palette_table_entries);
    const uint32_t palette_length =
        bytes_per_pixel == 1 ? (palette_entries ? palette_entries : palette_table_entries) * 4 : 0;

    const uint64_t row_bytes = uint64_t(width) * bytes_per_pixel;
    const uint64_t padded_stride = (row_bytes + 3) & ~uint64_t(3);
    // The padded rows alone must fit the 32-bit size field. Tested before
    // the products below, which could otherwise wrap around 64 bits, and
    // before the length, so that an impossible size is named as such.
    if (height != 0 && padded_stride > (UINT32_MAX - BMP_HEADERS_SIZE - palette_length) / height)
        return Error::bmp_too_large;
    const uint64_t rows_bytes = row_bytes * height;
    const uint64_t padded_rows_bytes = padded_stride * height;

    // Without flags, rows of a multiple of 4 bytes are written as they are.
    const bool pass_through = !convert && row_bytes == padded_stride;
    uint64_t pixel_length;
    if (convert) {
        const uint64_t source_stride = unpadded ? row_bytes : padded_stride;
        if (uint64_t(length) < source_stride * height)
            return Error::pixels_shorter_than_rows;
        pixel_length = padded_rows_bytes;
    } else {
        if (length < rows_bytes)
            return Error::pixels_shorter_than_rows;
        pixel_length = pass_through ? length : padded_rows_bytes + (length - rows_bytes);
    }
    const uint64_t file_size = BMP_HEADERS_SIZE + uint64_t(palette_length) + pixel_length;
    if (file_size > UINT32_MAX)
        return Error::bmp_too_large;

    ByteBuffer converted;
    ByteSpan pixel_data{pixels, length};
    if (!pass_through) {
        if (!converted.allocate(size_t(pixel_length)))
            return Error::out_of_memory;
        const size_t source_stride = size_t(convert && !unpadded ? padded_stride : row_bytes);
        const size_t copy_bytes = size_t(convert ? source_stride : row_bytes);
        const size_t stride = size_t(padded_stride);
        // Rows of no bytes leave nothing to copy, however many there are.
        const uint32_t rows = stride != 0 ? height : 0;
        for (uint32_t y = 0; y < rows; ++y) {
            uint8_t* row = converted.data() + size_t(flip ? height - 1 - y : y) * stride;
            std::memcpy(row, pixels + size_t(y) * source_stride, copy_bytes);
            std::memset(row + copy_bytes, 0, stride - copy_bytes);
            if (reverse && bytes_per_pixel >= 4) {
                for (uint32_t x = 0; x < width; ++x) {
                    uint8_t* pixel = row + size_t(x) * bytes_per_pixel;
                    std::swap(pixel[0], pixel[3]);
                    std::swap(pixel[1], pixel[2]);
                }
            }
            if (swap) {
                for (uint32_t x = 0; x < width; ++x) {
                    uint8_t* pixel = row + size_t(x) * bytes_per_pixel;
                    std::swap(pixel[0], pixel[2]);
                }
            }
        }
        // Bytes past the last row follow the padded rows unchanged.
        if (!convert)
            std::memcpy(converted.data() + padded_rows_bytes, pixels + rows_bytes, size_t(length - rows_bytes));
        pixel_data = converted.span();
    }

    uint8_t headers[BMP_HEADERS_SIZE];
    fill_headers(headers, uint32_t(file_size), BMP_HEADERS_SIZE + palette_length, width, height, bytes_per_pixel);
    uint8_t palette_table[palette_table_entries * 4];
    build_palette(palette_table, bytes_per_pixel, palette_length, palette, reverse);

    const ByteSpan pieces[] = {{headers, sizeof headers}, {palette_table, palette_length}, pixel_data};
    return sink.write_file(path, pieces, 3);
}

Status write_bmp(OutputSink& sink, const std::string& path, const uint8_t* pixels, uint32_t length, uint32_t width,
                 uint32_t height, uint32_t bytes_per_pixel, uint32_t flags)
{
    return write_bmp_with_palette(sink, path, pixels, length, width, height, bytes_per_pixel, 0, nullptr, flags);
}

} // namespace kit
