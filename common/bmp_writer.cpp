/*
 * Writes uncompressed BMP files, from pixels in memory or from a source that delivers them piece
 * by piece. Both ways begin with plan_file, which checks the sizes and fills a FileLayout;
 * headers, palette and pixel bytes are all sized from that one layout, so they agree with each
 * other. In-memory pixels go to the sink as they are or through a converted copy, while streamed
 * ones follow a head of headers and palette. Size errors are returned before the sink is called,
 * so a picture that cannot fit starts no file.
 */
#include "common/bmp_writer.h"

#include <algorithm>
#include <cstring>

#include "common/byte_buffer.h"

namespace kit {

namespace {

constexpr uint32_t palette_table_entries = 256;

// Fills all 256 entries with a gray ramp first, then lays the caller's palette over the front.
// palette_length comes from plan_file and is at most 1024 bytes; the caller's palette must hold
// that many. Reversal comes last so that it covers both kinds of entry: gray 5 is 05 05 05 00 and
// becomes 00 05 05 05.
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
    // Fields not stored below stay zero, among them the compression field, where zero means plain
    // uncompressed pixels.
    std::memset(headers, 0, BMP_HEADERS_SIZE);
    headers[0] = 'B';
    headers[1] = 'M';
    store_le32(headers + 2, file_size);
    store_le32(headers + 10, pixel_offset);
    // The info header begins at offset 14, behind the file header, and its first field is its own
    // size, 40.
    store_le32(headers + 14, 40);
    store_le32(headers + 18, width);
    store_le32(headers + 22, height);
    store_le16(headers + 26, 1);
    // plan_file has limited bytes_per_pixel to 8191, so the product is at most 65528 and fits the
    // 16-bit field.
    store_le16(headers + 28, bytes_per_pixel * 8);
}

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
    // A count of 0 stands for a full table: 16 entries give 64 bytes, while 0 and 300 both give
    // 1024. Pixels of more than one byte get no palette at all.
    palette_entries = std::min(palette_entries, palette_table_entries);
    layout.palette_length =
        bytes_per_pixel == 1 ? (palette_entries ? palette_entries : palette_table_entries) * 4 : 0;

    layout.row_bytes = uint64_t(width) * bytes_per_pixel;
    // Rounds up to the next multiple of 4: three pixels of 3 bytes are 9 bytes, stored as 12.
    layout.padded_stride = (layout.row_bytes + 3) & ~uint64_t(3);
    // The padded rows alone must fit the 32-bit size field. Tested before
    // the products below, which could otherwise wrap around 64 bits, and
    // before the length, so that an impossible size is named as such.
    if (height != 0 && layout.padded_stride > (UINT32_MAX - BMP_HEADERS_SIZE - layout.palette_length) / height)
        return Error::bmp_too_large;
    layout.rows_bytes = layout.row_bytes * height;
    layout.padded_rows_bytes = layout.padded_stride * height;

    // A conversion reads whole rows and drops whatever lies behind them. For 3 x 2 pixels of 3
    // bytes the source needs 18 bytes when unpadded and 24 when padded; 24 are written either way.
    if (convert) {
        const uint64_t source_stride = unpadded ? layout.row_bytes : layout.padded_stride;
        if (uint64_t(length) < source_stride * height)
            return Error::pixels_shorter_than_rows;
        layout.pixel_length = layout.padded_rows_bytes;
    } else {
        if (length < layout.rows_bytes)
            return Error::pixels_shorter_than_rows;
        // The check above keeps this subtraction from wrapping. With the same 3 x 2 picture and a
        // length of 20, the result is 24 + (20 - 18) = 26.
        layout.pixel_length = layout.padded_rows_bytes + (length - layout.rows_bytes);
    }
    // Tested again because surplus bytes were not part of the first size check and can still push
    // the file past 32 bits.
    const uint64_t file_size = BMP_HEADERS_SIZE + uint64_t(layout.palette_length) + layout.pixel_length;
    if (file_size > UINT32_MAX)
        return Error::bmp_too_large;
    layout.file_size = uint32_t(file_size);
    return Error::none;
}

// The padded rows of a file without conversion, then the bytes past them,
// produced into one buffer that is used again for every piece.
class PaddedRows final : public BodySource {
public:
    // Only computes sizes; allocate must succeed before the first call of next. Rows of no bytes
    // count as no rows, which also keeps the division by stride_ from dividing by zero. A piece
    // holds at least one row even if chunk_bytes is smaller: a stride of 12 and 100 chunk bytes
    // give 8 rows.
    PaddedRows(BmpRows& rows, const FileLayout& layout, uint32_t height, size_t chunk_bytes)
        : rows_(rows), stride_(size_t(layout.padded_stride)), rows_left_(stride_ != 0 ? height : 0),
          surplus_left_(layout.pixel_length - layout.padded_rows_bytes), size_(layout.pixel_length)
    {
        if (rows_left_ != 0)
            rows_per_piece_ = uint32_t(std::min<size_t>(rows_left_, std::max<size_t>(1, chunk_bytes / stride_)));
        // A slot in front of the rows keeps the previous piece's last row
        // for the rows that add the row above.
        above_slot_ = rows_per_piece_ < rows_left_ ? stride_ : 0;
        // Rows and surplus share the buffer, so it fits the larger of the two. The final 1 keeps
        // surplus bytes moving when chunk_bytes is 0. With stride 12, 20 rows and 100 chunk bytes,
        // the rows need 12 + 96 = 108 bytes.
        capacity_ = std::max<size_t>({above_slot_ + size_t(rows_per_piece_) * stride_,
                                      size_t(std::min<uint64_t>(chunk_bytes, surplus_left_)), 1});
    }

    // The rows' padding stays zero: next_rows leaves it alone, and the
    // bytes past the rows reuse the buffer only after the last row.
    bool allocate() { return buffer_.allocate_zeroed(capacity_); }

    uint64_t size() const override { return size_; }

    // Delivers the rows first and the surplus afterwards, size_ bytes in total. The returned span
    // points into the shared buffer, so its bytes hold only until the next call.
    ByteSpan next() override
    {
        uint8_t* const first = buffer_.data() + above_slot_;
        if (rows_left_ != 0) {
            // last_count_ still describes the previous piece here. Its last row must be saved to
            // the slot before next_rows overwrites it.
            if (rows_done_ != 0)
                std::memcpy(buffer_.data(), first + size_t(last_count_ - 1) * stride_, stride_);
            last_count_ = std::min(rows_left_, rows_per_piece_);
            rows_.next_rows(first, stride_, last_count_);
            rows_done_ += last_count_;
            rows_left_ -= last_count_;
            return {first, size_t(last_count_) * stride_};
        }
        const size_t count = size_t(std::min<uint64_t>(surplus_left_, capacity_));
        rows_.next_surplus(buffer_.data(), count);
        surplus_left_ -= count;
        return {buffer_.data(), count};
    }

private:
    BmpRows& rows_;
    // Members are initialized in the order of their declaration, and rows_left_ reads stride_, so
    // stride_ has to stay in front of it.
    size_t stride_;
    uint32_t rows_left_;
    uint64_t surplus_left_;
    uint64_t size_;
    uint32_t rows_per_piece_ = 0;
    size_t above_slot_ = 0;
    size_t capacity_ = 0;
    uint32_t rows_done_ = 0;
    uint32_t last_count_ = 0;
    ByteBuffer buffer_;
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
    // Reversal counts as a conversion for every pixel size, even where it changes only the
    // palette: the source rows are then taken as padded and bytes behind them are dropped. A
    // red-blue swap below 3 bytes per pixel has no effect and does not count.
    const bool convert = flip || swap || unpadded || reverse;

    FileLayout layout;
    if (const Error error = plan_file(length, width, height, bytes_per_pixel, palette_entries, convert, unpadded, layout);
        error != Error::none)
        return error;
    const uint32_t palette_length = layout.palette_length;
    const uint64_t row_bytes = layout.row_bytes;
    const uint64_t padded_stride = layout.padded_stride;
    const uint64_t rows_bytes = layout.rows_bytes;
    const uint64_t padded_rows_bytes = layout.padded_rows_bytes;
    const uint64_t pixel_length = layout.pixel_length;
    // Without flags, rows of a multiple of 4 bytes are written as they are.
    const bool pass_through = !convert && row_bytes == padded_stride;

    ByteBuffer converted;
    ByteSpan pixel_data{pixels, length};
    if (!pass_through) {
        // The block comes with undefined contents, so the loop and the surplus copy below must
        // together write each of its bytes.
        if (!converted.allocate(size_t(pixel_length)))
            return Error::out_of_memory;
        const size_t source_stride = size_t(convert && !unpadded ? padded_stride : row_bytes);
        // Padded source rows are copied with their own padding bytes, which leaves the memset
        // nothing to clear; unpadded ones get zeros.
        const size_t copy_bytes = size_t(convert ? source_stride : row_bytes);
        const size_t stride = size_t(padded_stride);
        // Rows of no bytes leave nothing to copy, however many there are.
        const uint32_t rows = stride != 0 ? height : 0;
        for (uint32_t y = 0; y < rows; ++y) {
            uint8_t* row = converted.data() + size_t(flip ? height - 1 - y : y) * stride;
            std::memcpy(row, pixels + size_t(y) * source_stride, copy_bytes);
            std::memset(row + copy_bytes, 0, stride - copy_bytes);
            // Reversal has to run before the red-blue swap, since the two do not commute: 1 2 3 4
            // becomes 4 3 2 1 and then 2 3 4 1, whereas the other order would give 4 1 2 3.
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
    fill_headers(headers, layout.file_size, BMP_HEADERS_SIZE + palette_length, width, height, bytes_per_pixel);
    uint8_t palette_table[palette_table_entries * 4];
    build_palette(palette_table, bytes_per_pixel, palette_length, palette, reverse);

    // The spans point at locals and at converted, which live until write_file has returned.
    // Without a palette its span is merely empty.
    const ByteSpan pieces[] = {{headers, sizeof headers}, {palette_table, palette_length}, pixel_data};
    return sink.write_file(path, pieces, 3);
}

Status write_bmp(OutputSink& sink, const std::string& path, const uint8_t* pixels, uint32_t length, uint32_t width,
                 uint32_t height, uint32_t bytes_per_pixel, uint32_t flags)
{
    return write_bmp_with_palette(sink, path, pixels, length, width, height, bytes_per_pixel, 0, nullptr, flags);
}

namespace {

// The head already states the file size from layout, so body must deliver exactly
// layout.pixel_length bytes. One-byte pixels get the gray ramp, as no palette is passed.
Status write_planned_file(OutputSink& sink, const std::string& path, const FileLayout& layout, uint32_t width,
                          uint32_t height, uint32_t bytes_per_pixel, BodySource& body)
{
    uint8_t headers[BMP_HEADERS_SIZE];
    fill_headers(headers, layout.file_size, BMP_HEADERS_SIZE + layout.palette_length, width, height,
                 bytes_per_pixel);
    uint8_t palette_table[palette_table_entries * 4];
    build_palette(palette_table, bytes_per_pixel, layout.palette_length, nullptr, false);
    const ByteSpan head[] = {{headers, sizeof headers}, {palette_table, layout.palette_length}};
    return sink.write_file_streamed(path, head, 2, body);
}

} // namespace

Status write_bmp_rows(OutputSink& sink, const std::string& path, BmpRows& rows, uint32_t length, uint32_t width,
                      uint32_t height, uint32_t bytes_per_pixel, size_t chunk_bytes)
{
    FileLayout layout;
    if (const Error error = plan_file(length, width, height, bytes_per_pixel, 0, false, false, layout);
        error != Error::none)
        return error;
    // The buffer is allocated apart from the constructor so that a shortage of memory can be
    // returned before the sink is called.
    PaddedRows body(rows, layout, height, chunk_bytes);
    if (!body.allocate())
        return Error::out_of_memory;
    return write_planned_file(sink, path, layout, width, height, bytes_per_pixel, body);
}

Status write_bmp_padded_rows(OutputSink& sink, const std::string& path, uint32_t width, uint32_t height,
                             uint32_t bytes_per_pixel, BodySource& padded_rows)
{
    // Rows that pass 32 bits unpadded pass them padded too.
    const uint64_t row_bytes = uint64_t(width) * bytes_per_pixel;
    if (height != 0 && row_bytes > UINT32_MAX / height)
        return Error::bmp_too_large;
    FileLayout layout;
    // Passing the exact unpadded length leaves no surplus, so pixel_length comes out as the padded
    // rows alone.
    if (const Error error = plan_file(uint32_t(row_bytes * height), width, height, bytes_per_pixel, 0, false, false,
                                      layout);
        error != Error::none)
        return error;
    // A source that is too long is refused like one that is too short, because the headers are
    // written from the layout and not from the source's size.
    if (padded_rows.size() != layout.pixel_length)
        return Error::pixels_shorter_than_rows;
    return write_planned_file(sink, path, layout, width, height, bytes_per_pixel, padded_rows);
}

} // namespace kit
