/*
 * Builds test pictures and checks that an encoded block gives them back. round_trip encodes a
 * picture and sends the block through two decoders in turn, the kit's own and a plain one that
 * uses zlib directly, comparing each result with the source. Failures travel as text: an empty
 * string means success, and the first message ends the chain.
 */
#include "tests/encode/encode_testing.h"

#include <zlib.h>

#include "tests/support/oracle.h"

namespace encode_testing {

namespace {

// Xorshift: the caller's state is advanced in place. A state of 0 would stay 0 for good.
uint32_t next_random(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// zlib's own inflation of a whole stream that must give exactly size
// bytes: the room for one more tells a longer stream.
bool inflate_whole(const kit::ByteBuffer& packed, uint32_t size, Bytes& out)
{
    // The size is widened before adding 1, so UINT32_MAX does not wrap to an empty buffer.
    out.assign(size_t(size) + 1, 0);
    uLongf length = uLongf(out.size());
    // For a size of 10, a stream of 11 bytes fits but fails the length test, and one of 12 makes
    // uncompress return an error.
    if (uncompress(out.data(), &length, packed.data(), uLong(packed.size())) != Z_OK || length != size)
        return false;
    out.resize(size);
    return true;
}

} // namespace

testkit::Picture make_picture(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, Pattern pattern,
                              uint32_t seed)
{
    if (pattern == Pattern::drawn)
        return testkit::draw_picture(width, height, bytes_per_pixel, seed);
    testkit::Picture picture{width, height, bytes_per_pixel, Bytes(size_t(width) * height * bytes_per_pixel)};
    // The odd multiplier maps different seeds to different starting states.
    uint32_t state = seed * 2654435761u + 7;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < bytes_per_pixel; ++c) {
                uint8_t& byte = picture.pixel(x, y)[c];
                switch (pattern) {
                // Every pixel is the same: seed 1 gives the bytes 37, 128, 219, 54.
                case Pattern::flat: byte = uint8_t(seed * 37 + c * 91); break;
                case Pattern::noisy: byte = uint8_t(next_random(state)); break;
                // Each channel has its own slope and wraps at 256: channel 0 grows by 1 per column
                // and per row, channel 1 by 2 and 3.
                case Pattern::gradient: byte = uint8_t(x * (c + 1) + y * (2 * c + 1) + seed); break;
                // Mostly zeros, a few bytes of every value.
                case Pattern::sparse: byte = next_random(state) % 13 == 0 ? uint8_t(next_random(state)) : 0; break;
                // Not reached, as drawn pictures have already returned above.
                case Pattern::drawn: break;
                }
            }
    return picture;
}

Bytes packed_streams(const kit::EncodedBlock& block)
{
    Bytes packed(block.data_packed.data(), block.data_packed.data() + block.data_packed.size());
    packed.insert(packed.end(), block.control_packed.data(), block.control_packed.data() + block.control_packed.size());
    return packed;
}

std::string kit_decode(const kit::EncodedBlock& block, const kit::PictureGeometry& geometry, Bytes& out,
                       uint32_t rows_per_call)
{
    // The decoder takes one span, so the streams are joined, data first, and block.sizes tells it
    // where they divide.
    const Bytes packed = packed_streams(block);
    kit::CheckedBlock checked;
    const kit::Error error =
        kit::decode_image_block({packed.data(), packed.size()}, geometry, block.sizes, UINT32_MAX, checked);
    if (error != kit::Error::none)
        return std::string("the kit's decoder refuses the block: ") + kit::describe(error);
    if (checked.data.size() != block.sizes.data_size || checked.control.size() != block.sizes.control_size)
        return "a stream does not inflate to its declared size";
    out = testkit::streamed_picture(checked, geometry, rows_per_call);
    return out.size() == checked.expanded_length ? "" : "the kit's decoder gives too few bytes";
}

std::string oracle_decode(const kit::EncodedBlock& block, const kit::PictureGeometry& geometry, Bytes& out)
{
    // Checked first because the inflation below goes by the buffers' own lengths and would not
    // notice wrong declared sizes.
    if (block.sizes.data_packed_size != block.data_packed.size() ||
        block.sizes.control_packed_size != block.control_packed.size())
        return "the packed sizes are not the streams'";
    Bytes data, control, sequence;
    if (!inflate_whole(block.data_packed, block.sizes.data_size, data) ||
        !inflate_whole(block.control_packed, block.sizes.control_size, control))
        return "zlib does not inflate a stream to its declared size";
    // Undoes the encoding in reverse order: zero runs are expanded into the full sequence, then
    // its planes are unpacked into pixels.
    kit::Error error = testkit::expand_zero_runs(data.data(), uint32_t(data.size()), control.data(),
                                                 uint32_t(control.size()), UINT32_MAX, sequence);
    if (error != kit::Error::none)
        return std::string("the plain expansion fails: ") + kit::describe(error);
    out.assign(sequence.size(), 0);
    error = testkit::unpack_planes(sequence.data(), uint32_t(sequence.size()), out.data(), geometry.width,
                                   geometry.height, geometry.bytes_per_pixel);
    return error == kit::Error::none ? "" : std::string("the plain planes fail: ") + kit::describe(error);
}

namespace {

std::string compare(const char* decoder, const testkit::Picture& picture, const Bytes& out)
{
    // T: the rows rounded up to whole groups of 4 bytes, at least one group.
    const size_t rows = picture.pixels.size();
    // 35 bytes of rows give 36, and no rows give 4. Once this holds, out is at least as long as
    // the rows, so the loop below covers them all.
    if (out.size() != (rows == 0 ? 4 : (rows + 3) / 4 * 4))
        return std::string(decoder) + ": T is " + std::to_string(out.size()) + " for " + std::to_string(rows) +
               " bytes of rows";
    for (size_t i = 0; i < out.size(); ++i) {
        // Bytes past the rows are padding and must be 0.
        const uint8_t expected = i < rows ? picture.pixels[i] : 0;
        if (out[i] != expected)
            return std::string(decoder) + ": byte " + std::to_string(i) + " is " + std::to_string(out[i]) +
                   ", not " + std::to_string(expected);
    }
    return "";
}

} // namespace

std::string round_trip(const testkit::Picture& picture, int level)
{
    const kit::PictureGeometry geometry{picture.width, picture.height, picture.bytes_per_pixel};
    kit::EncodedBlock block;
    const kit::Error error =
        kit::encode_image_block(picture.pixels.data(), size_t(picture.width) * picture.bytes_per_pixel,
                                kit::RowOrder::bottom_up, geometry, level, block);
    if (error != kit::Error::none)
        return std::string("the encoder refuses the picture: ") + kit::describe(error);
    Bytes out;
    // The 1 keeps the count above zero for a picture of no rows. A height of 11 gives 4 rows per
    // call, so the last call is a short one.
    std::string failure = kit_decode(block, geometry, out, 1 + picture.height / 3);
    if (failure.empty())
        failure = compare("the kit's decoder", picture, out);
    // out is reused, but oracle_decode refills it before reporting success, so the second
    // comparison never sees the first decoder's bytes.
    if (failure.empty())
        failure = oracle_decode(block, geometry, out);
    if (failure.empty())
        failure = compare("the plain decoder", picture, out);
    return failure;
}

} // namespace encode_testing
