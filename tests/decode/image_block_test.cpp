#include "decode/image_block.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "picture_files/bmp_writer.h"
#include "decode/canvas.h"
#include "tests/support/encoder.h"
#include "tests/support/oracle.h"

namespace {

using kit::Error;
using testkit::Bytes;
using testkit::EncodedBlock;

constexpr uint64_t generous_limit = uint64_t(1) << 30;

// Streams that inflate to the data stream 04 02 50 40 20 A6 and the control
// stream 11 4F 00: copy run first, T = 8, runs of 1, 1, 1, 1 and 4, giving
// 04 00 02 00 50 40 20 A6, which is 10 20 13 22 11 1F 14 25 as a picture
// of 2 x 2 pixels at 2 bytes.
const Bytes example_data = {0x04, 0x02, 0x50, 0x40, 0x20, 0xA6};
const Bytes example_control = {0x11, 0x4F, 0x00};
const Bytes example_picture = {0x10, 0x20, 0x13, 0x22, 0x11, 0x1F, 0x14, 0x25};

EncodedBlock example_block()
{
    return testkit::pack_streams({example_data, example_control});
}

// A block between unrelated bytes, so that the packed bytes start inside
// the input and bytes follow stream 2.
const Bytes leading = {0xEE, 0xEE, 0xEE};
const Bytes trailing = {0xDD, 0xDD, 0xDD, 0xDD, 0xDD};

struct Decoded {
    Error error;
    Bytes picture;
};

Decoded decode(const EncodedBlock& block, const kit::PictureGeometry& geometry,
               uint64_t max_picture_bytes = generous_limit, const kit::BlockSizes* sizes_override = nullptr)
{
    Bytes input = leading;
    input.insert(input.end(), block.packed_data.begin(), block.packed_data.end());
    input.insert(input.end(), block.packed_control.begin(), block.packed_control.end());
    input.insert(input.end(), trailing.begin(), trailing.end());
    kit::BlockSizes sizes{uint32_t(block.packed_data.size()), block.data_size, uint32_t(block.packed_control.size()),
                          block.control_size};
    if (sizes_override)
        sizes = *sizes_override;

    const kit::ByteSpan packed{input.data() + leading.size(), input.size() - leading.size()};
    kit::CheckedBlock checked;
    const Error error = kit::decode_image_block(packed, geometry, sizes, max_picture_bytes, checked);
    Bytes picture;
    if (error == Error::none) {
        // The picture as the programs produce it, checked against the plain way.
        picture = testkit::streamed_picture(checked, geometry, 3, 5);
        Bytes plain;
        EXPECT_EQ(testkit::whole_picture(checked, geometry, plain), Error::none);
        EXPECT_TRUE(picture == plain);
    } else {
        EXPECT_TRUE(checked.data.empty() && checked.control.empty());
    }
    return {error, picture};
}

TEST(DecodeImageBlock, DecodesTheTwoStagesOfAPicture)
{
    const EncodedBlock block = example_block();
    const Decoded result = decode(block, {2, 2, 2});
    ASSERT_EQ(result.error, Error::none);
    EXPECT_EQ(result.picture, example_picture);
}

TEST(DecodeImageBlock, RoundTripsDrawnPictures)
{
    struct Case {
        uint32_t width, height, bytes_per_pixel;
    };
    const Case cases[] = {{7, 4, 1}, {5, 6, 2}, {3, 4, 3}, {9, 5, 4}, {257, 64, 3}, {131, 40, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bytes_per_pixel);
        const testkit::Picture picture = testkit::draw_picture(c.width, c.height, c.bytes_per_pixel, c.height);
        const EncodedBlock block = testkit::encode_picture(picture);
        const Decoded result = decode(block, {c.width, c.height, c.bytes_per_pixel});
        ASSERT_EQ(result.error, Error::none);
        EXPECT_TRUE(result.picture == picture.pixels);
    }
}

// Every row of a source, a few at a time, bottom row first.
Bytes all_rows(kit::RowSource& rows, size_t row_bytes, uint32_t height)
{
    Bytes out(row_bytes * height);
    for (uint32_t y = 0; y < height; y += 7)
        rows.next_rows(out.data() + y * row_bytes, row_bytes, std::min<uint32_t>(7, height - y));
    return out;
}

// Rows that give a block's memory back as they pass it: the streams of a
// picture this large span many pages for each of the four cursors, all of
// which are given back while the rows come, bare and on a canvas that
// clips the picture.
TEST(DecodeImageBlock, ConsumedBlocksGiveTheSameRows)
{
    const kit::PictureGeometry geometry{1500, 1100, 4};
    const testkit::Picture picture = testkit::draw_picture(geometry.width, geometry.height, 4, 7);
    const EncodedBlock encoded = testkit::encode_picture(picture);
    Bytes packed = encoded.packed_data;
    packed.insert(packed.end(), encoded.packed_control.begin(), encoded.packed_control.end());
    const kit::BlockSizes sizes{uint32_t(encoded.packed_data.size()), encoded.data_size,
                                uint32_t(encoded.packed_control.size()), encoded.control_size};
    auto checked = [&](kit::CheckedBlock& block) {
        ASSERT_EQ(kit::decode_image_block({packed.data(), packed.size()}, geometry, sizes, generous_limit, block),
                  Error::none);
        ASSERT_GT(block.data.size(), size_t(8) << 20 >> 2);
    };
    const size_t row = size_t(geometry.width) * 4;
    {
        kit::CheckedBlock block;
        checked(block);
        block.control.reset();
        kit::PictureRows rows(block, geometry, kit::BlockUse::consumed);
        ASSERT_EQ(rows.allocate(), Error::none);
        EXPECT_TRUE(all_rows(rows, row, geometry.height) == picture.pixels);
    }
    const kit::Placement placement{1400, 1000, -30, 45};
    kit::CheckedBlock kept_block, consumed_block;
    checked(kept_block);
    checked(consumed_block);
    kit::CanvasRows kept(kept_block, geometry, placement);
    kit::CanvasRows consumed(consumed_block, geometry, placement, kit::BlockUse::consumed);
    ASSERT_EQ(kept.allocate(), Error::none);
    ASSERT_EQ(consumed.allocate(), Error::none);
    const size_t canvas_row = size_t(placement.canvas_width) * 4;
    EXPECT_TRUE(all_rows(consumed, canvas_row, placement.canvas_height) ==
                all_rows(kept, canvas_row, placement.canvas_height));
}

// T beyond the rows: the surplus comes back as the encoder was given it.
TEST(DecodeImageBlock, KeepsSurplusBytesPastTheRows)
{
    const testkit::Picture picture = testkit::draw_picture(5, 3, 1, 9);
    const Bytes extra = {0x07, 0x00, 0x00, 0xC8, 0x09};
    const Decoded result = decode(testkit::encode_picture(picture, extra), {5, 3, 1});
    ASSERT_EQ(result.error, Error::none);
    Bytes expected = picture.pixels;
    expected.insert(expected.end(), extra.begin(), extra.end());
    EXPECT_EQ(result.picture, expected);
}

// A data stream far longer than T: what no copy run takes is dropped.
TEST(DecodeImageBlock, IgnoresDataBytesNoCopyRunTakes)
{
    Bytes data = example_data;
    data.insert(data.end(), 5000, 0x55);
    const EncodedBlock block = testkit::pack_streams({data, example_control});
    const Decoded result = decode(block, {2, 2, 2});
    ASSERT_EQ(result.error, Error::none);
    EXPECT_EQ(result.picture, example_picture);
}

// Declared sizes above the real ones: the bytes that really inflated bound
// both stages, so a stream cut short is noticed and not filled with garbage.
TEST(DecodeImageBlock, UsesTheInflatedLengthsNotTheDeclaredOnes)
{
    struct Case {
        const char* name;
        Bytes data, control;
        Error expected;
    };
    const Case cases[] = {
        {"whole streams", example_data, example_control, Error::none},
        {"data stream one byte short", Bytes(example_data.begin(), example_data.end() - 1), example_control,
         Error::data_stream_exhausted},
        {"control stream one byte short", example_data, Bytes(example_control.begin(), example_control.end() - 1),
         Error::control_stream_exhausted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EncodedBlock block = testkit::pack_streams({c.data, c.control});
        const kit::BlockSizes sizes{uint32_t(block.packed_data.size()), block.data_size + 100,
                                    uint32_t(block.packed_control.size()), block.control_size + 100};
        const Decoded result = decode(block, {2, 2, 2}, generous_limit, &sizes);
        EXPECT_EQ(result.error, c.expected);
        if (c.expected == Error::none) {
            EXPECT_EQ(result.picture, example_picture);
        }
    }
}

// Every failure of one picture hands back no picture.
TEST(DecodeImageBlock, FailedPictureHandsBackNothing)
{
    // Whole rows of 4 bytes just fit in 32 bits with the BMP headers ...
    const uint32_t fitting_height = uint32_t(kit::MAX_PADDED_ROWS_BYTES / 4);
    struct Case {
        const char* name;
        std::function<void(EncodedBlock&)> damage;
        kit::PictureGeometry geometry;
        uint64_t max_picture_bytes;
        Error expected;
    };
    const auto none = [](EncodedBlock&) {};
    const Case cases[] = {
        {"damaged stream 1", [](EncodedBlock& b) { b.packed_data.back() ^= 0xFF; }, {2, 2, 2}, generous_limit,
         Error::stream_damaged},
        {"damaged stream 2", [](EncodedBlock& b) { b.packed_control.back() ^= 0xFF; }, {2, 2, 2}, generous_limit,
         Error::stream_damaged},
        {"stream 1 beyond its declared size", [](EncodedBlock& b) { b.data_size -= 1; }, {2, 2, 2}, generous_limit,
         Error::stream_exceeds_declared_size},
        {"control stream runs out",
         [](EncodedBlock& b) { b = testkit::pack_streams({example_data, {0x11, 0x4F}}); }, {2, 2, 2},
         generous_limit, Error::control_stream_exhausted},
        {"data stream runs out",
         [](EncodedBlock& b) { b = testkit::pack_streams({{0x04, 0x02, 0x50, 0x40, 0x20}, example_control}); },
         {2, 2, 2}, generous_limit, Error::data_stream_exhausted},
        {"depth 0 bytes", none, {2, 2, 0}, generous_limit, Error::unsupported_bit_depth},
        {"depth 5 bytes", none, {2, 2, 5}, generous_limit, Error::unsupported_bit_depth},
        {"rows of 2^32 bytes", none, {0x40000000u, 1, 4}, generous_limit, Error::picture_size_overflows},
        // ... but rows of 3 bytes, padded to 4, do not once the height grows by one.
        {"padded rows pass 32 bits", none, {3, fitting_height + 1, 1}, generous_limit,
         Error::picture_size_overflows},
        {"rows that fit 32 bits, above the limit", none, {4, fitting_height, 1}, generous_limit,
         Error::too_large},
        {"rows above the limit, T within", none, {3, 2, 2}, 10, Error::too_large},
        {"T above the limit, rows within", none, {1, 1, 2}, 7, Error::too_large},
        {"T shorter than the rows", none, {3, 2, 2}, generous_limit, Error::expanded_shorter_than_rows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodedBlock block = example_block();
        c.damage(block);
        const Decoded result = decode(block, c.geometry, c.max_picture_bytes);
        EXPECT_EQ(result.error, c.expected);
        EXPECT_TRUE(result.picture.empty());
    }
}

// Sizes are compared with what the input holds before any buffer is made
// for them, so sizes near 2^32 cost nothing.
TEST(DecodeImageBlock, PackedSizesBeyondTheInputAreTruncated)
{
    const EncodedBlock block = example_block();
    const uint32_t packed_data = uint32_t(block.packed_data.size());
    const uint32_t packed_control = uint32_t(block.packed_control.size());
    const uint32_t slack = uint32_t(trailing.size());
    const kit::BlockSizes cases[] = {
        {0xFFFFFFFFu, 0xFFFFFFFFu, packed_control, block.control_size},
        {packed_data, block.data_size, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        // Each size alone fits; together they pass the end by one byte.
        {packed_data + slack, block.data_size, packed_control + 1, block.control_size},
    };
    for (const kit::BlockSizes& sizes : cases) {
        SCOPED_TRACE(testing::Message() << sizes.data_packed_size << " + " << sizes.control_packed_size);
        const Decoded result = decode(block, {2, 2, 2}, generous_limit, &sizes);
        EXPECT_EQ(result.error, Error::truncated);
        EXPECT_TRUE(result.picture.empty());
    }
}

} // namespace
