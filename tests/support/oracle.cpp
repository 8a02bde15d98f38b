/*
 * Decodes picture blocks by two routes whose bytes can be compared. whole_picture turns the
 * control and data streams into the expanded sequence, then unpack_planes merges the planes and
 * undoes the prediction; streamed_picture asks kit::PictureRows for the same bytes piece by piece.
 * decode_whole_picture puts the kit's block check in front of the first route. One BitReader
 * serves a whole expansion, so each gamma read starts where the previous one stopped.
 */
#include "tests/support/oracle.h"

#include <algorithm>

#include "decode/planes.h"

namespace testkit {

using kit::Error;

bool BitReader::read_bit(uint32_t& bit)
{
    // Widened first, because a bit count in 32 bits would wrap from 512 MiB on.
    if (position_ >= uint64_t(length_) * 8)
        return false;
    bit = (data_[position_ / 8] >> (position_ % 8)) & 1;
    ++position_;
    return true;
}

// n zero bits, a 1 bit, then the n lower digits of the value, most
// significant first.
Error BitReader::read_gamma(uint32_t& value)
{
    uint32_t zeros = 0;
    uint32_t bit = 0;
    for (;;) {
        if (!read_bit(bit))
            return Error::control_stream_exhausted;
        if (bit == 1)
            break;
        // At most 31 zeros pass, so the value stays below 2^32; the 32nd ends the read before any
        // 1 is looked for.
        if (++zeros == 32)
            return Error::gamma_code_too_long;
    }
    // Starts from the 1 already read: bits 0 0 1 0 1 give 1, 2, then 5. A lone 1 gives 1, so no
    // code yields 0.
    uint64_t result = 1;
    for (uint32_t k = 0; k < zeros; ++k) {
        if (!read_bit(bit))
            return Error::control_stream_exhausted;
        result = result * 2 + bit;
    }
    value = uint32_t(result);
    return Error::none;
}

Error expand_zero_runs(const uint8_t* data, uint32_t data_length, const uint8_t* control, uint32_t control_length,
                       uint64_t max_length, Bytes& expanded)
{
    expanded.clear();
    BitReader reader(control, control_length);
    uint32_t copy = 0;
    if (!reader.read_bit(copy))
        return Error::control_stream_exhausted;
    uint32_t total = 0;
    if (const Error error = reader.read_gamma(total); error != Error::none)
        return error;
    if (total > max_length)
        return Error::too_large;
    Bytes out;
    uint32_t data_position = 0;
    // Every run is at least 1, so each pass makes progress. First bit 1, T 5 and runs 2 and 3 give
    // two data bytes, then three zeros.
    while (out.size() < total) {
        uint32_t run = 0;
        if (const Error error = reader.read_gamma(run); error != Error::none)
            return error;
        // Compared with the room left, which is positive here, so no sum can overflow.
        if (run > total - out.size())
            return Error::run_passes_expanded_length;
        if (copy) {
            if (run > data_length - data_position)
                return Error::data_stream_exhausted;
            out.insert(out.end(), data + data_position, data + data_position + run);
            data_position += run;
        } else {
            out.insert(out.end(), run, 0);
        }
        copy = !copy;
    }
    expanded = std::move(out);
    return Error::none;
}

Error unpack_planes(const uint8_t* expanded, uint32_t length, uint8_t* out, uint32_t width, uint32_t height,
                    uint32_t bytes_per_pixel)
{
    const uint64_t row = uint64_t(width) * bytes_per_pixel;
    // Dividing avoids a product that could pass 64 bits, and an empty row must not become the
    // divisor.
    if (row != 0 && height > length / row)
        return Error::expanded_shorter_than_rows;
    // Output byte j is bit pair j % 4 of the byte that each plane p, which
    // starts at p * q, gives to group j / 4; plane 0 gives the top pair.
    const uint64_t q = length / 4;
    for (uint64_t j = 0; j < length; ++j) {
        const uint64_t group = j / 4;
        const uint32_t pair = uint32_t(j % 4);
        uint32_t merged = 0;
        for (uint32_t p = 0; p < 4; ++p)
            merged = merged << 2 | ((expanded[p * q + group] >> (2 * pair)) & 3);
        // Zigzag: 0, 1, 2, 3 ... stand for 0, -1, 1, -2 ...
        const int difference = merged % 2 == 0 ? int(merged / 2) : -int((merged + 1) / 2);
        // The cast wraps modulo 256: merged 3 is -2, stored as 254.
        out[j] = uint8_t(difference);
    }
    // The first row predicts from one pixel to the left, later rows from
    // the byte above.
    for (uint64_t i = bytes_per_pixel; height > 0 && i < row; ++i)
        out[i] = uint8_t(out[i] + out[i - bytes_per_pixel]);
    // Rows go in ascending order because each adds the finished row before it; bytes past the rows
    // keep their plain differences.
    for (uint64_t y = 1; y < height; ++y)
        for (uint64_t i = 0; i < row; ++i)
            out[y * row + i] = uint8_t(out[y * row + i] + out[(y - 1) * row + i]);
    return Error::none;
}

Error whole_picture(const kit::CheckedBlock& block, const kit::PictureGeometry& geometry, Bytes& picture)
{
    Bytes expanded;
    // T has 32 bits, so this limit never yields too_large.
    Error error = expand_zero_runs(block.data.data(), uint32_t(block.data.size()), block.control.data(),
                                   uint32_t(block.control.size()), UINT32_MAX, expanded);
    if (error != Error::none)
        return error;
    picture.assign(expanded.size(), 0);
    return unpack_planes(expanded.data(), uint32_t(expanded.size()), picture.data(), geometry.width,
                         geometry.height, geometry.bytes_per_pixel);
}

Bytes streamed_picture(const kit::CheckedBlock& block, const kit::PictureGeometry& geometry, uint32_t rows_per_call,
                       size_t piece_bytes)
{
    kit::PictureRows rows(block, geometry);
    if (rows.allocate() != Error::none)
        return {};
    const size_t row = size_t(geometry.width) * geometry.bytes_per_pixel;
    Bytes picture(block.expanded_length);
    uint32_t done = 0;
    if (row != 0) {
        // Ten rows at 4 per call go as 4, 4, 2. A rows_per_call of 0 would never advance.
        for (; done < geometry.height; done += std::min(rows_per_call, geometry.height - done))
            rows.next_rows(picture.data() + done * row, row,
                           std::min(rows_per_call, geometry.height - done));
    }
    for (size_t at = row * geometry.height; at < picture.size(); at += piece_bytes) {
        const size_t count = std::min(piece_bytes, picture.size() - at);
        rows.next_surplus(picture.data() + at, count);
    }
    return picture;
}

Error decode_whole_picture(kit::ByteSpan packed, const kit::PictureGeometry& geometry,
                           const kit::BlockSizes& sizes, uint64_t max_picture_bytes, Bytes& picture)
{
    // Emptied first, so a block that fails the check leaves no earlier picture behind.
    picture.clear();
    kit::CheckedBlock block;
    if (const Error error = kit::decode_image_block(packed, geometry, sizes, max_picture_bytes, block);
        error != Error::none)
        return error;
    return whole_picture(block, geometry, picture);
}

} // namespace testkit
