/*
 * Places a picture on a black canvas and writes the result as a BMP, producing rows as the sink
 * asks for them instead of holding the whole canvas. place_on_canvas checks the size, clips the
 * picture and then takes one of two routes. A picture exactly as wide as the canvas has its rows
 * produced directly in the output buffer by WholeCanvasRows; any other goes through CanvasBody,
 * which copies the visible columns out of RowBatches. Rows run bottom to top throughout and must
 * be produced in order, since each is built on the one below it.
 */
#include "converter/canvas.h"

#include <algorithm>
#include <cstring>

#include "common/byte_buffer.h"

namespace kit {

CanvasClip clip_to_canvas(uint32_t width, uint32_t height, const Placement& placement)
{
    CanvasClip clip;
    // The canvas row, counted from the bottom, where the picture's bottom row lands, while
    // offset_y counts down from the top: canvas height 100, offset 10 and picture height 30 give
    // 60. It is negative when the picture hangs below the canvas, hence the signed 64-bit
    // arithmetic.
    clip.first_row = int64_t(placement.canvas_height) - placement.offset_y - int64_t(height);
    const int64_t left = std::max<int64_t>(0, placement.offset_x);
    const int64_t right = std::min<int64_t>(placement.canvas_width, int64_t(placement.offset_x) + width);
    if (left >= right)
        return clip;
    // With canvas height 100, offset_y 80 and picture height 30, first_row is -10, so picture rows
    // 10 to 29 are visible and land on canvas rows 0 to 19.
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

// A batch is as many whole rows as fit in chunk_bytes, but at least one and at most height: 1000
// bytes with rows of 300 give 3. The inner maxima prevent a division by zero for empty rows and
// keep the clamp's bounds in order for a height of 0.
RowBatches::RowBatches(BmpRows& rows, size_t row_bytes, uint32_t height, size_t chunk_bytes)
    : rows_(rows), row_bytes_(row_bytes), height_(height),
      batch_(uint32_t(std::clamp<size_t>(chunk_bytes / std::max<size_t>(row_bytes, 1), 1, std::max(height, 1u))))
{
}

// Rows must be asked for in non-decreasing order and below height_. The pointer is good only until
// a later call moves on to another batch.
const uint8_t* RowBatches::row(uint32_t i)
{
    // Skipped rows are still produced, as later ones depend on them: with batches of 3, asking
    // first for row 10 runs through 0-2, 3-5 and 6-8 before stopping at 9-11.
    while (i >= first_ + count_) {
        // Slot 0 holds the row before the batch. The last row moves there so that the next batch
        // finds its predecessor directly in front of its output.
        if (count_ != 0)
            std::memcpy(buffer_.data(), buffer_.data() + size_t(count_) * row_bytes_, row_bytes_);
        first_ += count_;
        count_ = std::min(batch_, height_ - first_);
        rows_.next_rows(buffer_.data() + row_bytes_, row_bytes_, count_);
    }
    return buffer_.data() + (size_t(i - first_) + 1) * row_bytes_;
}

Error canvas_size(const Placement& placement, uint32_t bytes_per_pixel, uint64_t max_canvas_bytes,
                  uint64_t& canvas_bytes)
{
    const PictureGeometry canvas{placement.canvas_width, placement.canvas_height, bytes_per_pixel};
    if (const Error error = picture_row_bytes(canvas, canvas_bytes); error != Error::none)
        return error;
    // A canvas of exactly max_canvas_bytes is accepted.
    return canvas_bytes > max_canvas_bytes ? Error::too_large : Error::none;
}

namespace {

// The canvas's padded rows, bottom row first, gathered into one buffer of
// about chunk_bytes: black bytes, and in the rows that the picture crosses
// the visible part of its row between them.
class CanvasBody final : public BodySource {
public:
    CanvasBody(BmpRows& rows, const PictureGeometry& geometry, const Placement& placement, size_t chunk_bytes)
        : clip_(clip_to_canvas(geometry.width, geometry.height, placement)),
          pixel_(geometry.bytes_per_pixel),
          stride_((size_t(placement.canvas_width) * pixel_ + 3) & ~size_t(3)),
          size_(uint64_t(stride_) * placement.canvas_height),
          capacity_(size_t(std::clamp<uint64_t>(chunk_bytes, 1, std::max<uint64_t>(size_, 1)))),
          picture_rows_(rows, size_t(geometry.width) * pixel_, clip_.end_visible_row, chunk_bytes)
    {
    }

    // The row buffer is only needed when some of the picture is visible.
    bool allocate() { return buffer_.allocate(capacity_) && (clip_.empty() || picture_rows_.allocate()); }

    uint64_t size() const override { return size_; }

    // A piece may end anywhere, even inside a pixel; row_ and column_ carry the place over to the
    // next call. The returned span points into the one buffer, so the next call overwrites it.
    ByteSpan next() override
    {
        size_t filled = 0;
        while (filled < capacity_ && position_ < size_) {
            const size_t room = capacity_ - filled;
            uint8_t* out = buffer_.data() + filled;
            // The picture's bytes in this row, in bytes from the row's start.
            const int64_t picture_row = int64_t(row_) - clip_.first_row;
            const bool crossed = picture_row >= clip_.first_visible_row && picture_row < clip_.end_visible_row;
            // In an uncrossed row both limits equal stride_, which column_ never reaches here, so
            // the whole row falls to the zero branch.
            const size_t begin = crossed ? size_t(clip_.left) * pixel_ : stride_;
            const size_t end = crossed ? size_t(clip_.right) * pixel_ : stride_;
            size_t count;
            // For 3-byte pixels, a canvas 10 wide (stride 32) and a picture in columns 2 to 4,
            // bytes 0-5 are zeroed, 6-14 copied and 15-31 zeroed, padding included.
            if (column_ >= begin && column_ < end) {
                count = std::min(end - column_, room);
                const uint8_t* from = picture_rows_.row(uint32_t(picture_row)) + size_t(clip_.picture_left) * pixel_;
                std::memcpy(out, from + (column_ - begin), count);
            } else {
                count = std::min((column_ < begin ? begin : stride_) - column_, room);
                std::memset(out, 0, count);
            }
            filled += count;
            position_ += count;
            if ((column_ += count) == stride_) {
                column_ = 0;
                ++row_;
            }
        }
        return {buffer_.data(), filled};
    }

private:
    // Declaration order matters: stride_ is computed from pixel_, size_ from stride_, capacity_
    // from size_, and picture_rows_ from clip_, whose end_visible_row keeps rows above the canvas
    // from being produced.
    CanvasClip clip_;
    size_t pixel_;
    size_t stride_;
    uint64_t size_;
    size_t capacity_;
    RowBatches picture_rows_;
    ByteBuffer buffer_;
    uint64_t position_ = 0;
    uint32_t row_ = 0;
    size_t column_ = 0;
};

// The visible rows of a picture whose rows are whole canvas rows, produced
// straight into the file's buffer at the canvas's stride. The rows below
// the canvas are reconstructed first, since every row adds the one below
// it, each in place over the one before it in the first visible row's
// place: they cost no memory of their own.
class WholeCanvasRows final : public BmpRows {
public:
    WholeCanvasRows(PictureRows& rows, uint32_t hidden_rows) : rows_(rows), hidden_(hidden_rows) {}

    // The first call must ask for at least one row, because it always produces one and then lowers
    // count.
    void next_rows(uint8_t* out, size_t stride, uint32_t count) override
    {
        if (!started_) {
            started_ = true;
            for (uint32_t i = 0; i < hidden_; ++i)
                rows_.next_rows(out, stride, 1, out);
            // The last hidden row still lies in out and serves as the predecessor of the row that
            // replaces it. The rows after this one find theirs one stride in front.
            rows_.next_rows(out, stride, 1, hidden_ != 0 ? out : nullptr);
            out += stride;
            --count;
        }
        if (count != 0)
            rows_.next_rows(out, stride, count);
    }
    void next_surplus(uint8_t*, size_t) override {}

private:
    PictureRows& rows_;
    uint32_t hidden_;
    bool started_ = false;
};

} // namespace

Status place_on_canvas(OutputSink& sink, const std::string& path, const CheckedBlock& block,
                       const PictureGeometry& geometry, const Placement& placement, uint64_t max_canvas_bytes,
                       size_t chunk_bytes)
{
    uint64_t canvas_bytes = 0;
    // An oversized canvas is refused before any buffer is allocated.
    if (const Error error = canvas_size(placement, geometry.bytes_per_pixel, max_canvas_bytes, canvas_bytes);
        error != Error::none)
        return error;
    const PictureGeometry canvas{placement.canvas_width, placement.canvas_height, geometry.bytes_per_pixel};

    PictureRows rows(block, geometry);
    const CanvasClip clip = clip_to_canvas(geometry.width, geometry.height, placement);
    // A shifted picture, or one of another width, needs columns cut or filled and so cannot take
    // this route.
    if (!clip.empty() && placement.offset_x == 0 && geometry.width == placement.canvas_width) {
        // The picture's rows are whole canvas rows: they go straight into
        // the file's buffer, with black rows below and above.
        const uint32_t visible = clip.end_visible_row - clip.first_visible_row;
        WholeCanvasRows canvas_rows(rows, clip.first_visible_row);
        if (rows.allocate() != Error::none)
            return Error::out_of_memory;
        // The sum is never negative: where first_row is below 0, first_visible_row makes up the
        // difference, as -10 + 10 = 0.
        return write_bmp_rows_on_black(sink, path, canvas.width, canvas.height, canvas.bytes_per_pixel,
                                       uint32_t(clip.first_row + clip.first_visible_row), visible, canvas_rows,
                                       chunk_bytes);
    }
    // body reads from rows by reference, so rows must outlive the write.
    CanvasBody body(rows, geometry, placement, chunk_bytes);
    if (rows.allocate() != Error::none || !body.allocate())
        return Error::out_of_memory;
    return write_bmp_padded_rows(sink, path, canvas.width, canvas.height, canvas.bytes_per_pixel, body);
}

} // namespace kit
