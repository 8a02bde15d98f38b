#include "picture_files/bmp_writer.h"

#include <algorithm>
#include <cstring>

#include "base/byte_buffer.h"

namespace kit {

namespace {

constexpr uint32_t palette_table_entries = 256;

// The sizes of a file and its rows.
struct FileLayout {
    uint32_t palette_length = 0;
    uint64_t row_bytes = 0;
    uint64_t padded_stride = 0;
    uint64_t rows_bytes = 0;
    uint64_t padded_rows_bytes = 0;
    uint64_t pixel_length = 0;
    uint32_t file_size = 0;
};

// Without conversion, length bytes of pixels are written: rows that are a
// multiple of 4 bytes long as they are, others padded, and the bytes past
// the last row behind them.
//   pixels_shorter_than_rows, bmp_too_large
Error plan_file(uint32_t length, uint32_t width, uint32_t height, uint32_t bytes_per_pixel, uint32_t palette_entries,
                bool convert, bool unpadded, FileLayout& layout)
{
    // The bit count is a 16-bit field.
    if (bytes_per_pixel > 0xFFFF / 8)
        return Error::bmp_too_large;
    palette_entries = std::min(palette_entries, palette_table_entries);
    layout.palette_length =
        bytes_per_pixel == 1 ? (palette_entries ? palette_entries : palette_table_entries) * 4 : 0;

    layout.row_bytes = uint64_t(width) * bytes_per_pixel;
    layout.padded_stride = (layout.row_bytes + 3) & ~uint64_t(3);
    // The padded rows alone must fit the 32-bit size field. Tested before
    // the products below, which could otherwise wrap around 64 bits, and
    // before the length, so that an impossible size is named as such.
    if (height != 0 && layout.padded_stride > (UINT32_MAX - BMP_HEADERS_SIZE - layout.palette_length) / height)
        return Error::bmp_too_large;
    layout.rows_bytes = layout.row_bytes * height;
    layout.padded_rows_bytes = layout.padded_stride * height;

    if (convert) {
        const uint64_t source_stride = unpadded ? layout.row_bytes : layout.padded_stride;
        if (uint64_t(length) < source_stride * height)
            return Error::pixels_shorter_than_rows;
        layout.pixel_length = layout.padded_rows_bytes;
    } else {
        if (length < layout.rows_bytes)
            return Error::pixels_shorter_than_rows;
        layout.pixel_length = layout.padded_rows_bytes + (length - layout.rows_bytes);
    }
    const uint64_t file_size = BMP_HEADERS_SIZE + uint64_t(layout.palette_length) + layout.pixel_length;
    if (file_size > UINT32_MAX)
        return Error::bmp_too_large;
    layout.file_size = uint32_t(file_size);
    return Error::none;
}

// The headers and the largest palette.
constexpr size_t max_head_size = BMP_HEADERS_SIZE + palette_table_entries * 4;

// The one builder of the bytes in front of a planned file's pixels: the
// file and info headers, then for 1-byte pixels the palette, the caller's
// entries (4 bytes each: blue, green, red, 0) over the grey ramp, every
// entry reversed for BMP_REVERSE_PIXEL_BYTES. Returns their size, at most
// max_head_size.
size_t fill_head(uint8_t* head, const FileLayout& layout, uint32_t width, uint32_t height, uint32_t bytes_per_pixel,
                 const uint8_t* palette, bool reverse)
{
    std::memset(head, 0, BMP_HEADERS_SIZE);
    head[0] = 'B';
    head[1] = 'M';
    store_le32(head + 2, layout.file_size);
    store_le32(head + 10, BMP_HEADERS_SIZE + layout.palette_length);
    store_le32(head + 14, 40);
    store_le32(head + 18, width);
    store_le32(head + 22, height);
    store_le16(head + 26, 1);
    store_le16(head + 28, bytes_per_pixel * 8);

    uint8_t table[palette_table_entries * 4];
    for (uint32_t i = 0; i < palette_table_entries; ++i) {
        uint8_t* entry = table + 4 * i;
        entry[0] = entry[1] = entry[2] = uint8_t(i);
        entry[3] = 0;
    }
    if (bytes_per_pixel == 1 && palette)
        std::memcpy(table, palette, layout.palette_length);
    if (reverse) {
        for (uint32_t i = 0; i < palette_table_entries; ++i) {
            uint8_t* entry = table + 4 * i;
            std::swap(entry[0], entry[3]);
            std::swap(entry[1], entry[2]);
        }
    }
    std::memcpy(head + BMP_HEADERS_SIZE, table, layout.palette_length);
    return BMP_HEADERS_SIZE + layout.palette_length;
}

// A file without conversion, from its first byte: the headers and palette,
// rows produced by a RowSource, and the bytes past the rows. Its bytes are
// produced into one buffer and handed out in pieces that begin and end at
// multiples of the piece size in the file, so that the system writes whole
// pages (a piece that ends inside a page costs the system about a third
// more for the whole file), the rows straight into the buffer that goes to
// the file.
class StagedFile final : public BodySource {
public:
    struct Parts {
        const uint8_t* head = nullptr; // headers and palette
        size_t head_size = 0;
        RowSource* rows = nullptr;
        uint32_t row_count = 0;
        size_t row_bytes = 0; // of each produced row, followed by zeros to the stride
        size_t stride = 0;
        uint64_t surplus = 0; // bytes past the rows, from rows' next_surplus
    };

    StagedFile(const Parts& parts, size_t piece_bytes)
        : parts_(parts), piece_(std::max<size_t>(piece_bytes, 1)),
          rows_end_(parts.head_size + uint64_t(parts.row_count) * parts.stride), size_(rows_end_ + parts.surplus)
    {
        if (parts.stride == 0)
            parts_.row_count = 0;
        // A piece, the previous row kept in front of the next rows (when
        // there are two or more), and room for one row: a picture of no
        // rows, however wide, holds none.
        capacity_ = std::max<size_t>(piece_ + parts.stride * std::min<uint32_t>(parts_.row_count, 2),
                                     parts.head_size) + 1;
    }

    bool allocate() { return buffer_.allocate(capacity_); }

    uint64_t size() const override { return size_; }

    ByteSpan next() override
    {
        const uint64_t piece_end = std::min(written_ - written_ % piece_ + piece_, size_);
        const size_t want = size_t(piece_end - written_);
        while (filled_ - begin_ < want)
            fill();
        const ByteSpan piece{buffer_.data() + begin_, want};
        begin_ += want;
        written_ += want;
        return piece;
    }

private:
    // Produces the next bytes of the file behind the ones held.
    void fill()
    {
        const uint64_t at = written_ + (filled_ - begin_); // the file offset of filled_
        if (at < parts_.head_size) {
            std::memcpy(buffer_.data() + filled_, parts_.head, parts_.head_size);
            filled_ += parts_.head_size;
        } else if (rows_done_ < parts_.row_count) {
            // Every range but the first finds the previous row in front of it.
            make_room(parts_.stride, rows_done_ > 0 ? parts_.stride : 0);
            const uint32_t count = uint32_t(std::min<size_t>(parts_.row_count - rows_done_,
                                                             (capacity_ - filled_) / parts_.stride));
            uint8_t* out = buffer_.data() + filled_;
            parts_.rows->next_rows(out, parts_.stride, count);
            // The padding of every row is zero; the buffer's bytes there
            // may be another piece's.
            if (parts_.stride > parts_.row_bytes)
                for (uint32_t i = 0; i < count; ++i)
                    std::memset(out + i * parts_.stride + parts_.row_bytes, 0, parts_.stride - parts_.row_bytes);
            rows_done_ += count;
            filled_ += size_t(count) * parts_.stride;
        } else {
            make_room(1, 0);
            const size_t count = size_t(std::min<uint64_t>(size_ - at, capacity_ - filled_));
            parts_.rows->next_surplus(buffer_.data() + filled_, count);
            filled_ += count;
        }
    }

    // Makes room for at least `room` more bytes, keeping the bytes not yet
    // handed out and at least the last `keep` bytes held.
    void make_room(size_t room, size_t keep)
    {
        if (capacity_ - filled_ >= room)
            return;
        const size_t kept = std::max(filled_ - begin_, std::min(keep, filled_));
        std::memmove(buffer_.data(), buffer_.data() + filled_ - kept, kept);
        begin_ -= filled_ - kept;
        filled_ = kept;
    }

    Parts parts_;
    size_t piece_;
    uint64_t rows_end_;
    uint64_t size_;
    size_t capacity_ = 0;
    ByteBuffer buffer_;
    size_t begin_ = 0;  // of the bytes not yet handed out
    size_t filled_ = 0; // end of the bytes produced
    uint64_t written_ = 0; // file bytes handed out
    uint32_t rows_done_ = 0;
};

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

    FileLayout layout;
    if (const Error error = plan_file(length, width, height, bytes_per_pixel, palette_entries, convert, unpadded, layout);
        error != Error::none)
        return error;
    const uint64_t row_bytes = layout.row_bytes;
    const uint64_t padded_stride = layout.padded_stride;
    const uint64_t rows_bytes = layout.rows_bytes;
    const uint64_t padded_rows_bytes = layout.padded_rows_bytes;
    const uint64_t pixel_length = layout.pixel_length;
    // Without flags, rows of a multiple of 4 bytes are written as they are.
    const bool pass_through = !convert && row_bytes == padded_stride;

    uint8_t head[max_head_size];
    const size_t head_size = fill_head(head, layout, width, height, bytes_per_pixel, palette, reverse);

    if (!pass_through) {
        // The file whole in one buffer, headers first, so that it goes to
        // the system in one write of whole pages.
        ByteBuffer file;
        if (!file.allocate(head_size + size_t(pixel_length)))
            return Error::out_of_memory;
        std::memcpy(file.data(), head, head_size);
        uint8_t* const converted = file.data() + head_size;
        const size_t source_stride = size_t(convert && !unpadded ? padded_stride : row_bytes);
        const size_t copy_bytes = size_t(convert ? source_stride : row_bytes);
        const size_t stride = size_t(padded_stride);
        // Rows of no bytes leave nothing to copy, however many there are.
        const uint32_t rows = stride != 0 ? height : 0;
        for (uint32_t y = 0; y < rows; ++y) {
            uint8_t* row = converted + size_t(flip ? height - 1 - y : y) * stride;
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
            std::memcpy(converted + padded_rows_bytes, pixels + rows_bytes, size_t(length - rows_bytes));
        return write_whole_file(sink, path, file.span());
    }

    const ByteSpan pieces[] = {{head, head_size}, {pixels, length}};
    return sink.write_file(path, pieces, 2);
}

Status write_bmp(OutputSink& sink, const std::string& path, const uint8_t* pixels, uint32_t length, uint32_t width,
                 uint32_t height, uint32_t bytes_per_pixel, uint32_t flags)
{
    return write_bmp_with_palette(sink, path, pixels, length, width, height, bytes_per_pixel, 0, nullptr, flags);
}

Status write_bmp_rows(OutputSink& sink, const std::string& path, RowSource& rows, uint32_t length, uint32_t width,
                      uint32_t height, uint32_t bytes_per_pixel, size_t chunk_bytes)
{
    FileLayout layout;
    if (const Error error = plan_file(length, width, height, bytes_per_pixel, 0, false, false, layout);
        error != Error::none)
        return error;
    uint8_t head[max_head_size];
    StagedFile::Parts parts;
    parts.head = head;
    parts.head_size = fill_head(head, layout, width, height, bytes_per_pixel, nullptr, false);
    parts.rows = &rows;
    parts.row_count = height;
    parts.row_bytes = size_t(layout.row_bytes);
    parts.stride = size_t(layout.padded_stride);
    parts.surplus = layout.pixel_length - layout.padded_rows_bytes;
    StagedFile file(parts, chunk_bytes);
    if (!file.allocate())
        return Error::out_of_memory;
    return sink.write_file_streamed(path, nullptr, 0, file);
}

} // namespace kit
