// The image block encoder: a picture's rows to the two zlib streams of an
// encoded picture block and its four sizes, which decode/image_block.h
// reads back to the same rows.
//
// Stream 1 is the data stream deflated, stream 2 the control stream; a
// block holds them back to back behind four 32-bit sizes: each stream's
// bytes packed and inflated. The stages, each the inverse of one of the
// decoder's: the rows to the expanded sequence of T bytes (differences,
// zigzag bytes, four bit planes: encode/planes_encoder.h), the sequence to
// zero and copy runs (encode/zero_run_encoder.h), then both streams
// deflated (encode/deflate.h).
// docs/formats.md walks through a block byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "decode/image_block.h"
#include "encode/deflate.h"
#include "encode/planes_encoder.h"

namespace kit {

struct EncodedBlock {
    ByteBuffer data_packed;    // stream 1: the data stream, deflated
    ByteBuffer control_packed; // stream 2: the control stream, deflated
    BlockSizes sizes;
};

// T, the length of a picture's expanded sequence, for a picture that the
// kit's decoder takes back:
//   unsupported_bit_depth   bytes_per_pixel is not 1 to 4
//   picture_size_overflows  its rows, each padded to 4 bytes as in a BMP
//                           file, would take more than MAX_PADDED_ROWS_BYTES
Error encoded_expanded_length(const PictureGeometry& geometry, uint32_t& expanded_length);

// Encodes the picture whose rows lie at rows, stride bytes apart, in the
// given order, into block, deflating both streams at level (0 to 12, as
// encode/deflate.h counts them). At its peak it holds the sequence, about
// the rows' bytes, and the control stream (at most 3/16 of that), then the
// data stream and its packed bytes: about twice the rows' bytes for a
// picture that hardly packs, little more than once for most.
//   errors of encoded_expanded_length
//   invalid_argument  level out of range; rows null for a picture of any
//                     bytes; stride below a row's bytes for more than one row
//   too_large         a packed stream would not fit its 32-bit size
//   out_of_memory
// On an error, block is left empty.
Error encode_image_block(const uint8_t* rows, size_t stride, RowOrder order, const PictureGeometry& geometry,
                         int level, EncodedBlock& block);

} // namespace kit
