// Pictures for the encoder's tests, and the two ways back from a block:
// the kit's decoder and the tests' plain one over zlib's own inflation.
#pragma once

#include <cstdint>
#include <string>

#include "decode/image_block.h"
#include "encode/image_block_encoder.h"
#include "tests/support/encoder.h"

namespace encode_testing {

using testkit::Bytes;

enum class Pattern { drawn, flat, noisy, gradient, sparse };

// A picture of the pattern, rows bottom row first.
testkit::Picture make_picture(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, Pattern pattern,
                              uint32_t seed = 1);

// Both streams back to back, as a block holds them.
Bytes packed_streams(const kit::EncodedBlock& block);

// The T bytes of the block through the kit's decoder (its rows produced
// rows_per_call at a time, then the bytes past them), or through zlib's
// inflation and the plain decoder of tests/support/oracle.h; a message on
// failure, empty on success.
std::string kit_decode(const kit::EncodedBlock& block, const kit::PictureGeometry& geometry, Bytes& out,
                       uint32_t rows_per_call = 1);
std::string oracle_decode(const kit::EncodedBlock& block, const kit::PictureGeometry& geometry, Bytes& out);

// Encodes the picture at level and checks that both decoders give its rows
// back, followed by zeros up to T; a message on failure, empty on success.
std::string round_trip(const testkit::Picture& picture, int level = kit::DEFAULT_DEFLATE_LEVEL);

} // namespace encode_testing
