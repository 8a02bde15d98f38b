#include "decode/planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/encoder.h"
#include "tests/support/oracle.h"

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
// the plain unpacking; the bytes between rows stay untouched, and the surplus,
// taken in pieces, equals its tail.
TEST(PlaneUnpacker, RangesOfRowsAndSurplusPiecesEqualThePlainUnpacking)
{
    constexpr uint8_t guard = 0xCC;
    for (const Shape& s : shapes) {
        const size_t row = size_t(s.width) * s.bytes_per_pixel;
        const size_t rows_end = row * s.height;
        const Bytes expanded = noise(rows_end + s.surplus, s.width * 31 + s.height);
        Bytes whole(expanded.size());
        ASSERT_EQ(testkit::unpack_planes(expanded.data(), uint32_t(expanded.size()), whole.data(), s.width, s.height,
                                     s.bytes_per_pixel),
                  Error::none);
        for (const uint32_t rows_per_call : {1u, 2u, 3u, 5u, std::max(1u, s.height)}) {
            for (const size_t gap : {size_t(0), size_t(3)}) {
                for (const size_t piece : {size_t(1), size_t(7), size_t(s.surplus + 1)}) {
                    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << "x" << s.bytes_per_pixel << " +"
                                                    << s.surplus << ", " << rows_per_call << " rows at a time, gap "
                                                    << gap << ", surplus by " << piece);
                    testkit::WholePlanes planes(expanded);
                    kit::PlaneUnpacker unpacker(planes, uint32_t(expanded.size()), s.width, s.height,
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

} // namespace
