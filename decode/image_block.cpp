#include "decode/image_block.h"

#include "common/bmp_writer.h"
#include "common/inflate.h"
#include "decode/planes.h"
#include "decode/zero_runs.h"

namespace kit {

Error picture_row_bytes(const PictureGeometry& geometry, uint64_t& rows_bytes)
{
    if (geometry.bytes_per_pixel < 1 || geometry.bytes_per_pixel > 4)
        return Error::unsupported_bit_depth;
    const uint64_t row = uint64_t(geometry.width) * geometry.bytes_per_pixel;
    const uint64_t padded = (row + 3) & ~uint64_t(3);
    // Both factors are below 2^35 and 2^32, so the product fits 64 bits.
    if (padded * geometry.height > UINT32_MAX - BMP_HEADERS_SIZE)
        return Error::picture_size_overflows;
    rows_bytes = row * geometry.height;
    return Error::none;
}

namespace {

Error decode_streams(ByteReader& input, const PictureGeometry& geometry, const BlockSizes& sizes,
                     uint64_t max_picture_bytes, ByteBuffer& picture)
{
    const uint64_t stream_2_end = input.position() + sizes.packed_size_1 + sizes.packed_size_2;
    uint64_t rows_bytes = 0;
    Error error = picture_row_bytes(geometry, rows_bytes);
    if (error == Error::none && rows_bytes > max_picture_bytes)
        error = Error::too_large;
    ByteBuffer packed_1;
    ByteBuffer packed_2;
    if (error == Error::none)
        error = read_block(input, sizes.packed_size_1, packed_1);
    if (error == Error::none)
        error = read_block(input, sizes.packed_size_2, packed_2);
    // Go on after stream 2 whatever becomes of the picture.
    input.seek(stream_2_end);
    if (error != Error::none)
        return error;

    // The control stream comes first: its T bounds what the data stream
    // can contribute, so that no more of it than T bytes is kept.
    ByteBuffer control;
    if ((error = inflate_zlib(packed_2.span(), sizes.size_2, control)) != Error::none)
        return error;
    packed_2.reset();
    uint32_t total = 0;
    if ((error = read_expanded_length(control.data(), uint32_t(control.size()), total)) != Error::none)
        return error;
    if (total > max_picture_bytes)
        return Error::too_large;
    ByteBuffer data;
    if ((error = inflate_zlib(packed_1.span(), sizes.size_1, data, total)) != Error::none)
        return error;
    packed_1.reset();

    ByteBuffer expanded;
    error = expand_zero_runs(data.data(), uint32_t(data.size()), control.data(), uint32_t(control.size()),
                             max_picture_bytes, expanded);
    data.reset();
    control.reset();
    if (error != Error::none)
        return error;

    if (!picture.allocate(expanded.size()))
        return Error::out_of_memory;
    error = unpack_planes(expanded.data(), uint32_t(expanded.size()), picture.data(), geometry.width,
                          geometry.height, geometry.bytes_per_pixel);
    if (error != Error::none)
        picture.reset();
    return error;
}

} // namespace

Error decode_image_block(ByteReader& input, const PictureGeometry& geometry, const BlockSizes& sizes,
                         uint64_t max_picture_bytes, ByteBuffer& picture)
{
    picture.reset();
    const uint64_t remaining = input.remaining();
    if (remaining != ByteReader::unknown_size && uint64_t(sizes.packed_size_1) + sizes.packed_size_2 > remaining)
        return Error::truncated;
    return decode_streams(input, geometry, sizes, max_picture_bytes, picture);
}

} // namespace kit
