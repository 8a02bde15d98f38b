#include "encode/image_block_encoder.h"

#include <cstring>

#include "decode/rows.h"
#include "encode/zero_run_encoder.h"

namespace kit {

Error encoded_expanded_length(const PictureGeometry& geometry, uint32_t& expanded_length)
{
    // The decoder's own bound on a picture's rows.
    uint64_t rows_bytes = 0;
    if (const Error error = picture_row_bytes(geometry, rows_bytes); error != Error::none)
        return error;
    // At most MAX_PADDED_ROWS_BYTES rounded up to 4: within 32 bits.
    expanded_length = uint32_t(expanded_length_for(rows_bytes));
    return Error::none;
}

Error encode_image_block(const uint8_t* rows, size_t stride, RowOrder order, const PictureGeometry& geometry,
                         int level, EncodedBlock& block)
{
    block = EncodedBlock();
    uint32_t expanded_length = 0;
    if (const Error error = encoded_expanded_length(geometry, expanded_length); error != Error::none)
        return error;
    const uint64_t row_bytes = uint64_t(geometry.width) * geometry.bytes_per_pixel;
    if (level < MIN_DEFLATE_LEVEL || level > MAX_DEFLATE_LEVEL ||
        (row_bytes * geometry.height != 0 && (!rows || (geometry.height > 1 && stride < row_bytes))))
        return Error::invalid_argument;
    if (uint64_t(expanded_length) + ZERO_RUN_SLACK > SIZE_MAX)
        return Error::too_large;

    // The sequence, then in its place the data stream: the one buffer of
    // the picture's size.
    ByteBuffer sequence;
    if (!sequence.allocate(size_t(expanded_length) + ZERO_RUN_SLACK))
        return Error::out_of_memory;
    std::memset(sequence.data() + expanded_length, 0, ZERO_RUN_SLACK);
    encode_planes({rows, stride, order}, geometry, sequence.data());
    ByteBuffer control;
    uint32_t data_size = 0;
    if (const Error error = encode_zero_runs(sequence.data(), expanded_length, data_size, control);
        error != Error::none)
        return error;

    // What the data stream leaves of the sequence goes back before the
    // packed stream takes its memory.
    sequence.release_pages(data_size, SIZE_MAX);
    EncodedBlock encoded;
    Error error = deflate_zlib({sequence.data(), data_size}, level, encoded.data_packed);
    sequence.reset();
    if (error == Error::none)
        error = deflate_zlib(control.span(), level, encoded.control_packed);
    if (error != Error::none)
        return error;
    if (encoded.data_packed.size() > UINT32_MAX || encoded.control_packed.size() > UINT32_MAX)
        return Error::too_large;
    encoded.sizes.data_packed_size = uint32_t(encoded.data_packed.size());
    encoded.sizes.data_size = data_size;
    encoded.sizes.control_packed_size = uint32_t(encoded.control_packed.size());
    encoded.sizes.control_size = uint32_t(control.size());
    block = std::move(encoded);
    return Error::none;
}

} // namespace kit
