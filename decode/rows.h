// What the decoder gives: pixel rows, bottom row first, produced a range at
// a time into memory of the consumer (the BMP writer's file buffer, the
// library's buffer), so that a picture is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_buffer.h"

namespace kit {

// About this many bytes of rows are produced at a time.
constexpr size_t ROW_CHUNK_BYTES = size_t(256) << 10;

// Rows of width * bytes_per_pixel bytes, bottom row first, then the bytes
// past the last row, if any.
class RowSource {
public:
    virtual ~RowSource() = default;
    // Writes the next count rows, row i at out + i * stride, leaving the
    // bytes between the rows alone. After the first range, out - stride
    // holds the previous range's last row as it was written. Not called for
    // rows of 0 bytes.
    virtual void next_rows(uint8_t* out, size_t stride, uint32_t count) = 0;
    // Writes the next count of the bytes past the last row.
    virtual void next_surplus(uint8_t* out, size_t count) = 0;
};

// The rows of a source in order, produced a batch of about chunk_bytes at a
// time into one buffer whose first slot keeps the row before the batch, for
// a consumer that takes them one row at a time.
class RowBatches {
public:
    // The first height rows of rows, of row_bytes bytes each.
    RowBatches(RowSource& rows, size_t row_bytes, uint32_t height, size_t chunk_bytes = ROW_CHUNK_BYTES);

    bool allocate() { return buffer_.allocate((size_t(batch_) + 1) * row_bytes_); }

    // Row i, counted from the bottom, valid until the next call; i never
    // goes below an earlier i.
    const uint8_t* row(uint32_t i);

private:
    RowSource& rows_;
    size_t row_bytes_;
    uint32_t height_;
    uint32_t batch_;
    uint32_t first_ = 0;
    uint32_t count_ = 0;
    ByteBuffer buffer_;
};

} // namespace kit
