/*
 * Serves rows singly from a buffer refilled in batches; allocate() must succeed before the first
 * row().
 */
#include "decode/rows.h"

#include <algorithm>
#include <cstring>

namespace kit {

RowBatches::RowBatches(RowSource& rows, size_t row_bytes, uint32_t height, size_t chunk_bytes)
    : rows_(rows), row_bytes_(row_bytes), height_(height),
      batch_(uint32_t(std::clamp<size_t>(chunk_bytes / std::max<size_t>(row_bytes, 1), 1, std::max(height, 1u))))
{
}

const uint8_t* RowBatches::row(uint32_t i)
{
    while (i >= first_ + count_) {
        // Must precede the refill, which overwrites this row.
        if (count_ != 0)
            std::memcpy(buffer_.data(), buffer_.data() + size_t(count_) * row_bytes_, row_bytes_);
        first_ += count_;
        // Needs i below height_: otherwise count_ reaches 0 and the loop never ends.
        count_ = std::min(batch_, height_ - first_);
        rows_.next_rows(buffer_.data() + row_bytes_, row_bytes_, count_);
    }
    // With first_ 8, row 10 is in slot 3.
    return buffer_.data() + (size_t(i - first_) + 1) * row_bytes_;
}

} // namespace kit
