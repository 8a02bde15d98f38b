/*
 * Checks the byte mapping and the plane unpacking on hand-worked bytes, refused geometries and
 * encoder round trips. The unpacking tests go through one helper, which runs the kit's unpacker
 * and the plain one on the same sequence and expects the same error and the same bytes. It hands
 * back the kit's result, which the tests then match with fixed bytes or with the pixels given to
 * the encoder, so a mistake shared by both unpackers would still show.
 */
#include "decode/planes.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/encoder.h"
#include "tests/support/oracle.h"

namespace {

using testkit::Bytes;

TEST(ZigzagByte, MapsKnownValues)
{
    // Pairs of input and mapped byte, negative differences modulo 256: 3 stands for -2, which is
    // 254.
    const uint8_t table[][2] = {{0, 0},     {1, 255},   {2, 1},     {3, 254},   {4, 2},
                                {5, 253},   {126, 63},  {127, 192}, {128, 64},  {129, 191},
                                {253, 129}, {254, 127}, {255, 128}};
    for (const auto& row : table)
        EXPECT_EQ(kit::zigzag_byte(row[0]), row[1]) << int(row[0]);
}

// Even b stands for b / 2, odd b for -(b + 1) / 2; every byte is reached once.
TEST(ZigzagByte, IsTheSignedZigzagForEveryByte)
{
    // 256 inputs with no repeated result must reach all 256 bytes, so the loop needs no second
    // pass over this array.
    bool reached[256] = {};
    for (int b = 0; b < 256; ++b) {
        // The division is exact, since b + 1 is even for odd b: 255 gives -128, which the cast
        // below turns into 128.
        const int difference = b % 2 == 0 ? b / 2 : -(b + 1) / 2;
        const uint8_t mapped = kit::zigzag_byte(uint8_t(b));
        EXPECT_EQ(mapped, uint8_t(difference)) << b;
        EXPECT_FALSE(reached[mapped]) << b;
        reached[mapped] = true;
    }
}

// Unpacks a sequence with the kit's unpacker and with the plain one, into
// buffers with guard bytes behind length; the two must agree.
struct Unpacked {
    kit::Error error;
    // After a refusal this holds guard bytes, as nothing was unpacked into it.
    Bytes out;
    bool guard_intact;
};

constexpr uint8_t guard_byte = 0xCC;
constexpr size_t guard_size = 16;

// Rows go out in one call with no gap between them, and the surplus directly behind, so the buffer
// has the layout of the plain unpacker's output.
Unpacked unpack(const Bytes& expanded, uint32_t width, uint32_t height, uint32_t bytes_per_pixel)
{
    const uint32_t length = uint32_t(expanded.size());
    Bytes plain(expanded.size() + guard_size, guard_byte);
    const kit::Error plain_error =
        testkit::unpack_planes(expanded.data(), length, plain.data(), width, height, bytes_per_pixel);

    testkit::WholePlanes planes(expanded);
    kit::PlaneUnpacker unpacker(planes, length, width, height, bytes_per_pixel);
    const kit::Error error = unpacker.check();
    EXPECT_EQ(error, plain_error);
    Bytes buffer(expanded.size() + guard_size, guard_byte);
    if (error == kit::Error::none) {
        // Taken before any surplus is read, while surplus_left() still counts all of it: 8 bytes
        // as one row of 2 pixels at 2 bytes leave 4, so the surplus starts at 4.
        const size_t rows_end = length - unpacker.surplus_left();
        unpacker.next_rows(buffer.data(), unpacker.row_bytes(), height);
        unpacker.next_surplus(buffer.data() + rows_end, unpacker.surplus_left());
        EXPECT_EQ(buffer, plain);
    }
    // Comparing the buffers is not enough here: two unpackers writing the same bytes past the end
    // would still agree.
    bool intact = true;
    for (size_t i = expanded.size(); i < buffer.size(); ++i)
        intact = intact && buffer[i] == guard_byte && plain[i] == guard_byte;
    buffer.resize(expanded.size());
    return {error, buffer, intact};
}

// 04 00 02 00 50 40 20 A6 interleaves and maps to 10 20 03 02 01 FF 01 03;
// the cases after the first show what each geometry makes of those bytes.
struct PlanesCase {
    const char* name;
    Bytes expanded;
    uint32_t width, height, bytes_per_pixel;
    Bytes expected;
};

const Bytes example = {0x04, 0x00, 0x02, 0x00, 0x50, 0x40, 0x20, 0xA6};
// Expected whole where a dimension is 0: with no rows, all 8 bytes are surplus, which is mapped
// but gets no neighbour added.
const Bytes mapped = {0x10, 0x20, 0x03, 0x02, 0x01, 0xFF, 0x01, 0x03};

TEST(UnpackPlanes, ReconstructsEachGeometry)
{
    // In the first case row 0 adds the pixel to the left, 03 + 10 = 13 and 02 + 20 = 22; row 1
    // starts from the pixel above, 01 + 10 = 11 and FF + 20 = 1F modulo 256. Below 4 bytes, E4
    // serves as all four planes: its bit pairs from the low end are 0, 1, 2, and each repeated
    // four times gives 00, 55, AA, which map to 00, D5, 55.
    const PlanesCase cases[] = {
        {"2x2 at 2 bytes", example, 2, 2, 2, {0x10, 0x20, 0x13, 0x22, 0x11, 0x1F, 0x14, 0x25}},
        // q = 1: the partial group takes positions 1 to 4; position 5 is never read.
        {"partial last group", {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, 1, 2, 3, {0x00, 0x00, 0x36, 0xFF, 0x00, 0x36}},
        {"partial group ignores the last byte", {0x10, 0x20, 0x30, 0x40, 0x50, 0x61}, 1, 2, 3,
         {0x00, 0x00, 0x36, 0xFF, 0x00, 0x36}},
        // q = 0: every plane is the first byte.
        {"length below 4", {0xE4, 0x00, 0x00}, 1, 1, 3, {0x00, 0xD5, 0x55}},
        {"length below 4 ignores later bytes", {0xE4, 0xFF, 0x77}, 1, 1, 3, {0x00, 0xD5, 0x55}},
        {"width 1 adds only from above", example, 1, 4, 2, {0x10, 0x20, 0x13, 0x22, 0x14, 0x21, 0x15, 0x24}},
        {"height 1 adds only from the left", example, 8, 1, 1, {0x10, 0x30, 0x33, 0x35, 0x36, 0x35, 0x36, 0x39}},
        {"height 1 predicts per channel", example, 4, 1, 2, {0x10, 0x20, 0x13, 0x22, 0x14, 0x21, 0x15, 0x24}},
        {"width 0", example, 0, 2, 2, mapped},
        {"0 bytes per pixel", example, 2, 2, 0, mapped},
        {"height 0", example, 2, 0, 2, mapped},
        {"surplus after one row", example, 2, 1, 2, {0x10, 0x20, 0x13, 0x22, 0x01, 0xFF, 0x01, 0x03}},
        {"surplus after two narrow rows", example, 1, 2, 2, {0x10, 0x20, 0x13, 0x22, 0x01, 0xFF, 0x01, 0x03}},
    };
    for (const PlanesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Unpacked result = unpack(c.expanded, c.width, c.height, c.bytes_per_pixel);
        ASSERT_EQ(result.error, kit::Error::none);
        EXPECT_EQ(result.out, c.expected);
        EXPECT_TRUE(result.guard_intact);
    }
}

TEST(UnpackPlanes, RefusesRowsLongerThanTheSequence)
{
    struct Case {
        const char* name;
        uint32_t width, height, bytes_per_pixel;
    };
    // The sequence has 8 bytes, so 3 x 3 misses by one. The product of 2^64 would wrap to 0 in 64
    // bits and seem to fit.
    const Case cases[] = {
        {"one byte short", 3, 3, 1},
        {"rows of 3 bytes", 2, 2, 3},
        {"rows product of 2^64", 0x80000000u, 0x80000000u, 4},
        {"huge pixel size", 0xFFFFFFFFu, 2, 0xFFFFFFFFu},
        {"one huge row", 0xFFFFFFFFu, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Unpacked result = unpack(example, c.width, c.height, c.bytes_per_pixel);
        EXPECT_EQ(result.error, kit::Error::expanded_shorter_than_rows);
        EXPECT_TRUE(result.guard_intact);
    }
}

TEST(UnpackPlanes, RoundTripsTheEncodersPlanes)
{
    struct Case {
        uint32_t width, height, bytes_per_pixel;
        uint32_t extra; // surplus bytes past the rows
    };
    // Each total is a multiple of 4, as the planes require.
    const Case cases[] = {
        {7, 4, 1, 0}, {5, 2, 2, 0}, {3, 4, 3, 0},  {9, 3, 4, 0},
        {3, 3, 1, 3}, {1, 1, 3, 1}, {257, 64, 3, 0}, {255, 16, 4, 0}, {101, 4, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bytes_per_pixel << " +" << c.extra);
        const testkit::Picture picture = testkit::draw_picture(c.width, c.height, c.bytes_per_pixel, c.width);
        Bytes pixels = picture.pixels;
        // Surplus bytes are distinct and nonzero, 81, A6, CB, so that lost or swapped ones show.
        for (uint32_t i = 0; i < c.extra; ++i)
            pixels.push_back(uint8_t(0x81 + 37 * i));
        const Bytes planes = testkit::encode_planes(pixels, c.width, c.height, c.bytes_per_pixel);
        const Unpacked result = unpack(planes, c.width, c.height, c.bytes_per_pixel);
        ASSERT_EQ(result.error, kit::Error::none);
        EXPECT_TRUE(result.out == pixels);
        EXPECT_TRUE(result.guard_intact);
    }
}

} // namespace
