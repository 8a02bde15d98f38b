#include "decode/planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/bmp_writer.h"
#include "decode/image_block.h"
#include "tests/support/encoder.h"
#include "tests/support/memory_sink.h"

namespace {

using kit::Error;
using testkit::Bytes;

Bytes noise(size_t size, uint32_t seed)
{
    Bytes bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = uint8_t(state >> 16);
    }
    return bytes;
}

struct Shape {
    uint32_t width, height, bytes_per_pixel;
    uint32_t surplus; // bytes past the rows
};

// Rows of 1 to 99 bytes, narrow and wide, sequences below 4 bytes and with
// a partial last group, rows of 0 bytes and no rows at all.
const Shape shapes[] = {
    {1, 1, 3, 0}, {1, 1, 1, 0}, {5, 4, 1, 3}, {3, 5, 3, 2}, {2, 9, 2, 1},  {7, 6, 4, 5},
    {33, 11, 3, 0}, {4, 3, 4, 70}, {1, 13, 4, 0}, {0, 5, 3, 9}, {6, 0, 2, 11},
};

// Rows produced a few at a time, each range right behind the previous one
// in a buffer whose rows are stride bytes apart, equal the rows of
// unpack_planes; the bytes between rows stay untouched, and the surplus,
// taken in pieces, equals its tail.
TEST(PlaneUnpacker, RangesOfRowsAndSurplusPiecesEqualUnpackPlanes)
{
    constexpr uint8_t guard = 0xCC;
    for (const Shape& s : shapes) {
        const size_t row = size_t(s.width) * s.bytes_per_pixel;
        const size_t rows_end = row * s.height;
        const Bytes expanded = noise(rows_end + s.surplus, s.width * 31 + s.height);
        Bytes whole(expanded.size());
        ASSERT_EQ(kit::unpack_planes(expanded.data(), uint32_t(expanded.size()), whole.data(), s.width, s.height,
                                     s.bytes_per_pixel),
                  Error::none);
        for (const uint32_t rows_per_call : {1u, 2u, 3u, 5u, std::max(1u, s.height)}) {
            for (const size_t gap : {size_t(0), size_t(3)}) {
                for (const size_t piece : {size_t(1), size_t(7), size_t(s.surplus + 1)}) {
                    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << "x" << s.bytes_per_pixel << " +"
                                                    << s.surplus << ", " << rows_per_call << " rows at a time, gap "
                                                    << gap << ", surplus by " << piece);
                    kit::PlaneUnpacker unpacker(expanded.data(), uint32_t(expanded.size()), s.width, s.height,
                                                s.bytes_per_pixel);
                    ASSERT_EQ(unpacker.check(), Error::none);
                    const size_t stride = row + gap;
                    Bytes rows(stride * s.height, guard);
                    for (uint32_t done = 0; done < s.height;) {
                        const uint32_t count = std::min(rows_per_call, unpacker.rows_left());
                        unpacker.next_rows(rows.data() + done * stride, stride, count);
                        done += count;
                    }
                    EXPECT_EQ(unpacker.rows_left(), 0u);
                    for (uint32_t y = 0; y < s.height; ++y) {
                        const auto r = rows.begin() + y * stride;
                        EXPECT_TRUE(std::equal(r, r + row, whole.begin() + y * row)) << "row " << y;
                        EXPECT_TRUE(std::all_of(r + row, r + stride, [](uint8_t b) { return b == guard; }));
                    }
                    ASSERT_EQ(unpacker.surplus_left(), s.surplus);
                    Bytes surplus;
                    while (unpacker.surplus_left() > 0) {
                        Bytes part(std::min(piece, unpacker.surplus_left()));
                        unpacker.next_surplus(part.data(), part.size());
                        surplus.insert(surplus.end(), part.begin(), part.end());
                    }
                    EXPECT_EQ(surplus, Bytes(whole.begin() + rows_end, whole.end()));
                }
            }
        }
    }
}

// --- the image block, streamed ----------------------------------------------

constexpr uint64_t generous_limit = uint64_t(1) << 30;

struct Block {
    Bytes input;
    kit::BlockSizes sizes;
};

Block block_of(const testkit::EncodedBlock& b)
{
    Block block{b.packed_1, {uint32_t(b.packed_1.size()), b.size_1, uint32_t(b.packed_2.size()), b.size_2}};
    block.input.insert(block.input.end(), b.packed_2.begin(), b.packed_2.end());
    block.input.push_back(0xDD); // a byte after stream 2
    return block;
}

// The file made from the expanded sequence a range of rows at a time is the
// file that write_bmp makes of the whole decoded picture, whatever the size
// of the ranges; padded rows and surplus bytes included.
TEST(WriteExpandedPicture, EqualsWriteBmpOfTheDecodedPicture)
{
    // The encoder's planes hold whole groups: totals that are multiples of 4.
    const Shape encodable[] = {{5, 4, 1, 0}, {3, 4, 3, 0}, {7, 4, 3, 4},   {2, 9, 2, 0},
                               {1, 13, 4, 0}, {33, 12, 3, 4}, {1, 1, 1, 3}, {4, 3, 4, 68}};
    for (const Shape& s : encodable) {
        const testkit::Picture picture = testkit::draw_picture(s.width, s.height, s.bytes_per_pixel, s.height);
        const Block block = block_of(testkit::encode_picture(picture, noise(s.surplus, 5)));
        const kit::PictureGeometry geometry{s.width, s.height, s.bytes_per_pixel};

        kit::MemoryReader whole_reader(block.input.data(), block.input.size());
        kit::ByteBuffer decoded;
        ASSERT_EQ(kit::decode_image_block(whole_reader, geometry, block.sizes, generous_limit, decoded), Error::none);
        testkit::MemorySink whole;
        ASSERT_TRUE(kit::write_bmp(whole, "p.bmp", decoded.data(), uint32_t(decoded.size()), s.width, s.height,
                                   s.bytes_per_pixel, 0)
                        .ok());

        for (const size_t chunk : {size_t(1), size_t(13), size_t(64), kit::BMP_CHUNK_BYTES}) {
            SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << "x" << s.bytes_per_pixel << " +"
                                            << s.surplus << ", chunks of " << chunk);
            kit::MemoryReader reader(block.input.data(), block.input.size());
            kit::ByteBuffer expanded;
            ASSERT_EQ(kit::expand_image_block(reader, geometry, block.sizes, generous_limit, expanded), Error::none);
            EXPECT_EQ(reader.position(), whole_reader.position());
            testkit::MemorySink streamed;
            ASSERT_TRUE(kit::write_expanded_picture(streamed, "p.bmp", expanded.span(), geometry, chunk).ok());
            EXPECT_TRUE(streamed.files == whole.files);
        }
    }
}

// Every refusal comes before anything is written, from the same check that
// decode_image_block makes, with the reader after stream 2.
TEST(ExpandImageBlock, RefusesWhatDecodeImageBlockRefuses)
{
    // 04 02 50 40 20 A6 and 11 4F 00 expand to 8 bytes.
    const Block block = block_of(testkit::pack_streams({{0x04, 0x02, 0x50, 0x40, 0x20, 0xA6}, {0x11, 0x4F, 0x00}}));
    struct Case {
        const char* name;
        kit::PictureGeometry geometry;
        uint64_t max_picture_bytes;
        Error expected;
    };
    const Case cases[] = {
        {"T shorter than the rows", {3, 2, 2}, generous_limit, Error::expanded_shorter_than_rows},
        {"depth 5 bytes", {2, 2, 5}, generous_limit, Error::unsupported_bit_depth},
        {"T above the limit", {1, 1, 2}, 7, Error::too_large},
        {"fits", {2, 2, 2}, generous_limit, Error::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::MemoryReader whole_reader(block.input.data(), block.input.size());
        kit::ByteBuffer picture;
        ASSERT_EQ(kit::decode_image_block(whole_reader, c.geometry, block.sizes, c.max_picture_bytes, picture),
                  c.expected);
        kit::MemoryReader reader(block.input.data(), block.input.size());
        kit::ByteBuffer expanded;
        EXPECT_EQ(kit::expand_image_block(reader, c.geometry, block.sizes, c.max_picture_bytes, expanded), c.expected);
        EXPECT_EQ(expanded.empty(), c.expected != Error::none);
        EXPECT_EQ(reader.position(), block.input.size() - 1);
    }
}

} // namespace
