// The expanded sequence against the test encoder's, which is written
// independently from the format's steps: the same bytes for every depth,
// for rows that end inside a group, in either order of the caller's rows.
#include <gtest/gtest.h>

#include <vector>

#include "encode/planes_encoder.h"
#include "tests/encode/encode_testing.h"

namespace {

using encode_testing::Bytes;
using encode_testing::Pattern;

Bytes planes_of(const testkit::Picture& picture, const kit::SourceRows& rows)
{
    const uint64_t length = kit::expanded_length_for(picture.pixels.size());
    Bytes sequence(length + 16, 0xA5);
    kit::encode_planes(rows, {picture.width, picture.height, picture.bytes_per_pixel}, sequence.data());
    // Nothing is written past T.
    for (size_t i = length; i < sequence.size(); ++i)
        EXPECT_EQ(sequence[i], 0xA5);
    sequence.resize(length);
    return sequence;
}

TEST(PlanesEncoder, SameAsTheTestEncoder)
{
    // Widths around the 16 groups of a vector step and the 4096 of a chunk.
    const uint32_t widths[] = {1, 2, 3, 5, 15, 16, 17, 63, 64, 65, 1023, 4097};
    for (uint32_t depth = 1; depth <= 4; ++depth)
        for (const uint32_t width : widths)
            for (const uint32_t height : {1u, 2u, 7u, 40u})
                for (const Pattern pattern : {Pattern::drawn, Pattern::noisy}) {
                    const testkit::Picture picture =
                        encode_testing::make_picture(width, height, depth, pattern, width + height);
                    Bytes padded = picture.pixels;
                    padded.resize(kit::expanded_length_for(padded.size()), 0);
                    const Bytes expected = testkit::encode_planes(padded, width, height, depth);
                    const size_t row = size_t(width) * depth;
                    ASSERT_EQ(planes_of(picture, {picture.pixels.data(), row, kit::RowOrder::bottom_up}), expected)
                        << width << " x " << height << " x " << depth;
                    // The same rows top row first, each after 3 bytes of padding.
                    const size_t stride = row + 3;
                    Bytes top_down(stride * height, 0x5A);
                    for (uint32_t y = 0; y < height; ++y)
                        std::copy_n(picture.pixels.begin() + long(y * row), row,
                                    top_down.begin() + long((height - 1 - y) * stride + 3));
                    ASSERT_EQ(planes_of(picture, {top_down.data() + 3, stride, kit::RowOrder::top_down}), expected)
                        << width << " x " << height << " x " << depth << " top down";
                }
}

TEST(PlanesEncoder, PicturesOfNoBytesAreOneGroupOfZeros)
{
    for (const kit::PictureGeometry geometry : {kit::PictureGeometry{0, 0, 4}, {0, 9, 2}, {9, 0, 1}}) {
        Bytes sequence(4, 0xFF);
        kit::encode_planes({nullptr, 0, kit::RowOrder::bottom_up}, geometry, sequence.data());
        EXPECT_EQ(sequence, Bytes(4, 0));
    }
}

// Bit pairs and zigzag bytes placed by hand: one group of one 4-byte pixel.
TEST(PlanesEncoder, OneGroupByHand)
{
    // Differences 3, -1, 0x40, -128 map to 06, 01, 80, ff. Plane 0 takes
    // their top pairs 00, 00, 10, 11 into its pairs 0 to 3: e0; plane 3 the
    // bottom ones 10, 01, 00, 11: c6.
    const uint8_t pixel[4] = {3, 0xFF, 0x40, 0x80};
    Bytes sequence(4);
    kit::encode_planes({pixel, 4, kit::RowOrder::bottom_up}, {1, 1, 4}, sequence.data());
    EXPECT_EQ(sequence, (Bytes{0xE0, 0xC0, 0xC1, 0xC6}));
}

} // namespace
