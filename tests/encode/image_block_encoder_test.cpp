// The encoder's round trips: pictures of every depth and of odd sizes,
// encoded and decoded by the kit's decoder and by the plain one, which
// must both give the rows back byte for byte; every level; the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encode/image_block_encoder.h"
#include "tests/encode/encode_testing.h"

namespace {

using encode_testing::Bytes;
using encode_testing::Pattern;

struct Size {
    uint32_t width;
    uint32_t height;
};

// Sizes whose rows are no whole number of groups, rows of one pixel and
// rows of thousands, pictures of no pixels at all.
const Size sizes[] = {{1, 1}, {0, 0}, {0, 7}, {9, 0}, {2, 1}, {3, 1}, {1, 2}, {3, 5}, {7, 3}, {13, 11},
                      {64, 64}, {257, 3}, {3000, 2}, {1, 700}, {2, 1200}, {127, 129}};
const Pattern patterns[] = {Pattern::drawn, Pattern::flat, Pattern::noisy, Pattern::gradient, Pattern::sparse};
const char* const pattern_names[] = {"drawn", "flat", "noisy", "gradient", "sparse"};

TEST(ImageBlockEncoder, RoundTripsEveryDepthSizeAndPattern)
{
    size_t cases = 0;
    for (uint32_t depth = 1; depth <= 4; ++depth)
        for (const Size size : sizes)
            for (size_t p = 0; p < std::size(patterns); ++p) {
                const testkit::Picture picture =
                    encode_testing::make_picture(size.width, size.height, depth, patterns[p], depth + uint32_t(p));
                EXPECT_EQ(encode_testing::round_trip(picture), "")
                    << size.width << " x " << size.height << " x " << depth << ", " << pattern_names[p];
                ++cases;
            }
    EXPECT_EQ(cases, 4 * std::size(sizes) * std::size(patterns));
}

TEST(ImageBlockEncoder, EveryLevelDecodes)
{
    const testkit::Picture picture = testkit::draw_picture(97, 61, 4, 3);
    for (int level = kit::MIN_DEFLATE_LEVEL; level <= kit::MAX_DEFLATE_LEVEL; ++level)
        EXPECT_EQ(encode_testing::round_trip(picture, level), "") << "level " << level;
}

// Level 0 stores; any other level packs a picture of flat areas smaller.
TEST(ImageBlockEncoder, LevelsPack)
{
    const testkit::Picture picture = testkit::draw_picture(200, 100, 3, 5);
    const kit::PictureGeometry geometry{200, 100, 3};
    kit::EncodedBlock stored, packed;
    ASSERT_EQ(kit::encode_image_block(picture.pixels.data(), 600, kit::RowOrder::bottom_up, geometry, 0, stored),
              kit::Error::none);
    ASSERT_EQ(kit::encode_image_block(picture.pixels.data(), 600, kit::RowOrder::bottom_up, geometry, 9, packed),
              kit::Error::none);
    EXPECT_GE(stored.sizes.data_packed_size, stored.sizes.data_size);
    EXPECT_LT(packed.sizes.data_packed_size, stored.sizes.data_packed_size);
    EXPECT_EQ(stored.sizes.data_size, packed.sizes.data_size);
    EXPECT_EQ(stored.sizes.control_size, packed.sizes.control_size);
}

// Rows top row first, with bytes between them, give the very same block
// as the same rows bottom row first and packed.
TEST(ImageBlockEncoder, TopDownRowsWithPaddingGiveTheSameBlock)
{
    for (const Size size : {Size{13, 11}, Size{1, 1}, Size{5, 1}, Size{40, 33}}) {
        const testkit::Picture picture = testkit::draw_picture(size.width, size.height, 3, 2);
        const kit::PictureGeometry geometry{size.width, size.height, 3};
        const size_t row = size_t(size.width) * 3, stride = row + 5;
        Bytes top_down(stride * size.height, 0xEE);
        for (uint32_t y = 0; y < size.height; ++y)
            std::memcpy(top_down.data() + (size.height - 1 - y) * stride, picture.pixels.data() + y * row, row);
        kit::EncodedBlock from_bottom, from_top;
        ASSERT_EQ(kit::encode_image_block(picture.pixels.data(), row, kit::RowOrder::bottom_up, geometry, 6,
                                          from_bottom),
                  kit::Error::none);
        ASSERT_EQ(kit::encode_image_block(top_down.data(), stride, kit::RowOrder::top_down, geometry, 6, from_top),
                  kit::Error::none);
        EXPECT_EQ(encode_testing::packed_streams(from_top), encode_testing::packed_streams(from_bottom));
        EXPECT_EQ(from_top.sizes.data_size, from_bottom.sizes.data_size);
        EXPECT_EQ(from_top.sizes.control_size, from_bottom.sizes.control_size);
    }
}

// The sizes within 32 bits that the kit's decoder takes back: T is the
// rows rounded up to 4, the rows padded to 4 bytes each at most
// MAX_PADDED_ROWS_BYTES.
TEST(ImageBlockEncoder, ExpandedLengthAtTheLimits)
{
    uint32_t length = 0;
    ASSERT_EQ(kit::encoded_expanded_length({0, 0, 1}, length), kit::Error::none);
    EXPECT_EQ(length, 4u);
    ASSERT_EQ(kit::encoded_expanded_length({5, 3, 3}, length), kit::Error::none);
    EXPECT_EQ(length, 48u);
    // 16383 rows of 65536 x 4 bytes fit; one more row does not.
    ASSERT_EQ(kit::encoded_expanded_length({65536, 16383, 4}, length), kit::Error::none);
    EXPECT_EQ(length, uint32_t(65536) * 4 * 16383);
    EXPECT_EQ(kit::encoded_expanded_length({65536, 16384, 4}, length), kit::Error::picture_size_overflows);
    // A row of 1 byte is padded to 4 in a BMP file.
    EXPECT_EQ(kit::encoded_expanded_length({1, 0x40000000, 1}, length), kit::Error::picture_size_overflows);
    EXPECT_EQ(kit::encoded_expanded_length({0x7FFFFFFF, 0x7FFFFFFF, 4}, length), kit::Error::picture_size_overflows);
    EXPECT_EQ(kit::encoded_expanded_length({UINT32_MAX, 1, 4}, length), kit::Error::picture_size_overflows);
    // Rows of no bytes fit any count.
    ASSERT_EQ(kit::encoded_expanded_length({0, UINT32_MAX, 4}, length), kit::Error::none);
    EXPECT_EQ(length, 4u);
}

TEST(ImageBlockEncoder, Refusals)
{
    const testkit::Picture picture = testkit::draw_picture(8, 8, 4, 1);
    const uint8_t* rows = picture.pixels.data();
    const auto encode = [&](const uint8_t* from, size_t stride, const kit::PictureGeometry& geometry, int level) {
        kit::EncodedBlock block;
        // A block left over from before is emptied on failure.
        EXPECT_EQ(kit::encode_image_block(rows, 32, kit::RowOrder::bottom_up, {8, 8, 4}, 6, block), kit::Error::none);
        const kit::Error error = kit::encode_image_block(from, stride, kit::RowOrder::top_down, geometry, level, block);
        if (error != kit::Error::none) {
            EXPECT_TRUE(block.data_packed.empty() && block.control_packed.empty());
            EXPECT_EQ(block.sizes.data_size + block.sizes.control_size, 0u);
        }
        return error;
    };
    EXPECT_EQ(encode(rows, 32, {8, 8, 0}, 6), kit::Error::unsupported_bit_depth);
    EXPECT_EQ(encode(rows, 32, {8, 8, 5}, 6), kit::Error::unsupported_bit_depth);
    EXPECT_EQ(encode(rows, 32, {8, 8, 4}, -1), kit::Error::invalid_argument);
    EXPECT_EQ(encode(rows, 32, {8, 8, 4}, 13), kit::Error::invalid_argument);
    EXPECT_EQ(encode(nullptr, 32, {8, 8, 4}, 6), kit::Error::invalid_argument);
    EXPECT_EQ(encode(rows, 31, {8, 8, 4}, 6), kit::Error::invalid_argument);
    EXPECT_EQ(encode(rows, 0, {0x10000, 0x10000, 4}, 6), kit::Error::picture_size_overflows);
    EXPECT_EQ(encode(rows, 0, {0x80000000u, 0x80000000u, 4}, 6), kit::Error::picture_size_overflows);
    // Refusals come before anything is read or allocated: no rows needed.
    EXPECT_EQ(encode(nullptr, 0, {UINT32_MAX, UINT32_MAX, 4}, 6), kit::Error::picture_size_overflows);
    // One row needs no stride; a picture of no bytes needs no rows.
    EXPECT_EQ(encode(rows, 0, {8, 1, 4}, 6), kit::Error::none);
    EXPECT_EQ(encode(nullptr, 0, {0, 8, 4}, 6), kit::Error::none);
    EXPECT_EQ(encode(nullptr, 0, {8, 0, 4}, 6), kit::Error::none);
}

} // namespace
