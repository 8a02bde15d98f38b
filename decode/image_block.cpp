#include "decode/image_block.h"

#include <algorithm>
#include <cstdint>

#include "inflate/inflate.h"
#include "decode/planes.h"
#include "decode/zero_runs.h"

namespace kit {

Error picture_row_bytes(const PictureGeometry& geometry, uint64_t& rows_bytes)
{
    if (geometry.bytes_per_pixel < 1 || geometry.bytes_per_pixel > 4)
        return Error::unsupported_bit_depth;
    const uint64_t row = uint64_t(geometry.width) * geometry.bytes_per_pixel;
    const uint64_t padded = (row + 3) & ~uint64_t(3);
    // padded * height can pass 64 bits (2^31 by 2^31 pixels of 4 bytes wrap
    // to 0), so divide instead of multiplying.
    if (geometry.height != 0 && padded > MAX_PADDED_ROWS_BYTES / geometry.height)
        return Error::picture_size_overflows;
    rows_bytes = row * geometry.height;
    return Error::none;
}

Error check_picture_size(const PictureGeometry& geometry, uint64_t max_picture_bytes)
{
    uint64_t rows_bytes = 0;
    const Error error = picture_row_bytes(geometry, rows_bytes);
    if (error == Error::none && rows_bytes > max_picture_bytes)
        return Error::too_large;
    return error;
}

namespace {

// Bytes of control stream that the expansion of T bytes can read, whether
// it completes or stops at a bad code: the head, at most 1.5 bits for each
// byte of completed runs (a run of r bytes costs 2 * floor(log2 r) + 1 bits,
// the most per byte for r = 2) and one last code of up to 63 bits.
constexpr uint64_t control_bytes_needed(uint64_t expanded_length) { return 32 + expanded_length / 4; }

} // namespace

uint64_t control_keep(const uint8_t* head, size_t head_size, uint64_t max_picture_bytes)
{
    uint32_t expanded_length = 0;
    const bool head_read =
        read_expanded_length(head, uint32_t(std::min(head_size, CONTROL_HEAD_SIZE)), expanded_length) == Error::none;
    return head_read && expanded_length <= max_picture_bytes ? control_bytes_needed(expanded_length) : CONTROL_HEAD_SIZE;
}

Error read_checked_expanded_length(const ByteBuffer& control, uint64_t max_picture_bytes, uint32_t& expanded_length)
{
    if (const Error error = read_expanded_length(control.data(), uint32_t(control.size()), expanded_length);
        error != Error::none)
        return error;
    return expanded_length > max_picture_bytes ? Error::too_large : Error::none;
}

namespace {

// Inflates both packed streams into data and control, of which T is then
// known to be at most max_picture_bytes. Packed sizes beyond what the
// caller holds are refused before anything is allocated.
Error inflate_streams(ByteSpan packed, const PictureGeometry& geometry, const BlockSizes& sizes,
                      uint64_t max_picture_bytes, ByteBuffer& data, ByteBuffer& control)
{
    if (uint64_t(sizes.data_packed_size) + sizes.control_packed_size > packed.size)
        return Error::truncated;
    Error error = check_picture_size(geometry, max_picture_bytes);
    if (error != Error::none)
        return error;
    const ByteSpan packed_data{packed.data, sizes.data_packed_size};
    const ByteSpan packed_control{packed.data + sizes.data_packed_size, sizes.control_packed_size};

    // The control stream comes first: its T bounds what the data stream
    // can contribute, so that no more of it than T bytes is kept. T, from
    // the head of the control stream, also bounds how much of the control
    // stream the runs can read.
    uint8_t head[CONTROL_HEAD_SIZE];
    const size_t head_size = inflate_prefix(packed_control, head, sizeof head);
    if ((error = inflate_zlib(packed_control, sizes.control_size, control,
                              control_keep(head, head_size, max_picture_bytes))) != Error::none)
        return error;
    uint32_t expanded_length = 0;
    if ((error = read_checked_expanded_length(control, max_picture_bytes, expanded_length)) != Error::none)
        return error;
    return inflate_zlib(packed_data, sizes.data_size, data, expanded_length);
}

} // namespace

Error inflate_image_block(ByteSpan packed, const PictureGeometry& geometry, const BlockSizes& sizes,
                          uint64_t max_picture_bytes, CheckedBlock& block)
{
    block = CheckedBlock();
    const Error error = inflate_streams(packed, geometry, sizes, max_picture_bytes, block.data, block.control);
    if (error != Error::none)
        block = CheckedBlock();
    return error;
}

Error check_image_block(const PictureGeometry& geometry, uint64_t max_picture_bytes, CheckedBlock& block)
{
    Error error = check_zero_runs(block.data.data(), uint32_t(block.data.size()), block.control.data(),
                                  uint32_t(block.control.size()), max_picture_bytes, block.expanded_length, block.runs,
                                  block.quarters);
    if (error == Error::none)
        error = check_rows_fit(block.expanded_length, geometry.width, geometry.height, geometry.bytes_per_pixel);
    if (error != Error::none)
        block = CheckedBlock();
    return error;
}

Error decode_image_block(ByteSpan packed, const PictureGeometry& geometry, const BlockSizes& sizes,
                         uint64_t max_picture_bytes, CheckedBlock& block)
{
    const Error error = inflate_image_block(packed, geometry, sizes, max_picture_bytes, block);
    return error != Error::none ? error : check_image_block(geometry, max_picture_bytes, block);
}

// window_groups is copied, not bound to std::min's reference: a bound one
// is emitted as a global of its own (GNU unique) where nothing inlines it,
// which librorerar.a could not make local.
RunPlanes::RunPlanes(const CheckedBlock& block)
    : groups_((size_t(block.expanded_length) + 3) / 4), capacity_(std::min(size_t(window_groups), groups_))
{
    for (size_t p = 0; p < 4; ++p)
        cursors_[p] = block.quarters[p];
}

RunPlanes::RunPlanes(CheckedBlock& block, BlockUse use) : RunPlanes(static_cast<const CheckedBlock&>(block))
{
    if (use != BlockUse::consumed)
        return;
    consumed_ = &block;
    // Nothing reads past the ends of the data stream and of the list, where
    // their last huge pages are resident as a whole.
    block.data.release_pages(block.data.size(), SIZE_MAX);
    block.runs.release_pages(block.runs.size(), SIZE_MAX);
    // Each cursor reads its own stretch of both, forward from its start,
    // up to where the next cursor's begins; bytes a copy reads past its
    // run's end, into the next stretch, are never used.
    for (size_t p = 0; p < 4; ++p) {
        data_released_[p] = cursors_[p].data_position();
        list_released_[p] = size_t(cursors_[p].list_position() - block.runs.data());
    }
}

void RunPlanes::release_passed()
{
    for (size_t p = 0; p < 4; ++p) {
        const size_t data = cursors_[p].data_position();
        if (data - data_released_[p] >= release_step) {
            consumed_->data.release_pages(data_released_[p], data);
            data_released_[p] = data;
        }
        const size_t list = size_t(cursors_[p].list_position() - consumed_->runs.data());
        if (list - list_released_[p] >= release_step) {
            consumed_->runs.release_pages(list_released_[p], list);
            list_released_[p] = list;
        }
    }
}

Error RunPlanes::allocate()
{
    if (!buffer_.allocate(4 * (capacity_ + RunCursor::slack)))
        return Error::out_of_memory;
    for (size_t p = 0; p < 4; ++p)
        window_.plane[p] = planes_[p] = buffer_.data() + p * (capacity_ + RunCursor::slack);
    return Error::none;
}

PlaneWindow RunPlanes::window(size_t group)
{
    while (group >= window_.first_group + window_.groups) {
        window_.first_group += window_.groups;
        window_.groups = std::min(capacity_, groups_ - window_.first_group);
        for (size_t p = 0; p < 4; ++p)
            cursors_[p].produce(planes_[p], window_.groups);
        if (consumed_)
            release_passed();
    }
    return window_;
}

PictureRows::PictureRows(const CheckedBlock& block, const PictureGeometry& geometry)
    : planes_(block), unpacker_(planes_, block.expanded_length, geometry.width, geometry.height, geometry.bytes_per_pixel)
{
}

PictureRows::PictureRows(CheckedBlock& block, const PictureGeometry& geometry, BlockUse use)
    : planes_(block, use),
      unpacker_(planes_, block.expanded_length, geometry.width, geometry.height, geometry.bytes_per_pixel)
{
}

} // namespace kit
