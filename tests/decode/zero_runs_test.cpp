// The plain reader and expansion that the fast walks are compared with,
// proved on hand-packed bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/encoder.h"
#include "tests/support/oracle.h"

namespace {

using testkit::BitWriter;
using testkit::Bytes;

// Each gamma value with its bits in the order of reading, and the same bits
// packed by hand into one byte, least significant bit first.
struct GammaCase {
    // A gamma code is as many zeros as there are binary digits after the leading 1, then that 1,
    // then those digits from the highest down: 9 is 1001 in binary, so three zeros, 1, 001.
    uint32_t value;
    const char* bits;
    // For 9, the set bits are the fourth and the seventh read, so 0x08 + 0x40 = 0x48. The longest
    // code here has 7 bits, so one byte holds any of them.
    uint8_t packed;
};

// 9 and 10 differ only in the order of their last digits, so a reader that takes digits lowest
// first fails on them.
const GammaCase gamma_table[] = {
    {1, "1", 0x01},       {2, "010", 0x02},     {3, "011", 0x06},      {4, "00100", 0x04},
    {5, "00101", 0x14},   {9, "0001001", 0x48}, {10, "0001010", 0x28},
};


// Takes the bits as text and not through the writer's gamma(), so that a mistake in that encoder
// can't hide the same mistake in the reader.
void write_bits(BitWriter& writer, const char* bits)
{
    for (const char* c = bits; *c; ++c)
        writer.bit(*c == '1');
}

TEST(BitReader, ReadsGammaCodesFromHandPackedBytes)
{
    for (const GammaCase& c : gamma_table) {
        SCOPED_TRACE(c.value);
        testkit::BitReader reader(&c.packed, 1);
        uint32_t value = 0;
        ASSERT_EQ(reader.read_gamma(value), kit::Error::none);
        EXPECT_EQ(value, c.value);
    }
}

// All codes back to back: each read must take exactly its own bits.
TEST(BitReader, ReadsConsecutiveGammaCodesAcrossByteBoundaries)
{
    // The codes take 31 bits in all. The code of 4 starts at the last bit of the first byte and
    // the code of 5 runs from the second byte into the third, so both cross a boundary.
    BitWriter writer;
    for (const GammaCase& c : gamma_table)
        write_bits(writer, c.bits);
    const Bytes& bytes = writer.bytes();
    testkit::BitReader reader(bytes.data(), uint32_t(bytes.size()));
    for (const GammaCase& c : gamma_table) {
        uint32_t value = 0;
        ASSERT_EQ(reader.read_gamma(value), kit::Error::none);
        EXPECT_EQ(value, c.value);
    }
}

TEST(BitReader, TakesLeastSignificantBitOfEachByteFirst)
{
    const uint8_t bytes[] = {0xB2, 0x01}; // 1011 0010, 0000 0001
    // 0xB2 from its lowest bit up, then the lowest bit of 0x01. Read from the top, the first bit
    // would be 1.
    const uint32_t expected[] = {0, 1, 0, 0, 1, 1, 0, 1, 1};
    testkit::BitReader reader(bytes, 2);
    for (uint32_t want : expected) {
        // 7 is no bit value, so a read that succeeds without storing its bit fails the comparison.
        uint32_t bit = 7;
        ASSERT_TRUE(reader.read_bit(bit));
        EXPECT_EQ(bit, want);
    }
}

// The byte after the buffer holds set bits: reading it would show as a bit.
TEST(BitReader, StopsAfterTheEighthBitOfTheLastByte)
{
    const uint8_t bytes[] = {0xFF, 0xFF};
    // The length is 1 though the array has 2 bytes, so a read too far stays inside the array and
    // shows in the result.
    testkit::BitReader reader(bytes, 1);
    uint32_t bit = 0;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(reader.read_bit(bit));
        EXPECT_EQ(bit, 1u);
    }
    // A failed read must leave the caller's variable as it was.
    bit = 7;
    EXPECT_FALSE(reader.read_bit(bit));
    EXPECT_EQ(bit, 7u);
    // The end is lasting: a failed read doesn't move the reader on to further bits.
    EXPECT_FALSE(reader.read_bit(bit));
}

TEST(BitReader, GammaWithThirtyOneZerosReachesTheTopOf32Bits)
{
    // The digits after the leading 1 are all zeros, mixed, and all ones. Each code takes 31 + 1 +
    // 31 = 63 bits, so the second and third start in the middle of a byte's bits.
    const uint32_t values[] = {0x80000000u, 0x80003039u, 0xFFFFFFFFu};
    BitWriter writer;
    for (uint32_t v : values)
        writer.gamma(v);
    const Bytes& bytes = writer.bytes();
    testkit::BitReader reader(bytes.data(), uint32_t(bytes.size()));
    for (uint32_t v : values) {
        uint32_t value = 0;
        ASSERT_EQ(reader.read_gamma(value), kit::Error::none);
        EXPECT_EQ(value, v);
    }
}

TEST(BitReader, GammaWithThirtyTwoZerosIsTooLong)
{
    // A copy, because the temporary writer is gone at the end of this statement. 32 zeros would
    // mean a value of at least 2^32, which uint32_t can't hold.
    const Bytes bytes = BitWriter().too_long_gamma().bytes();
    testkit::BitReader reader(bytes.data(), uint32_t(bytes.size()));
    uint32_t value = 0;
    EXPECT_EQ(reader.read_gamma(value), kit::Error::gamma_code_too_long);
}

TEST(BitReader, GammaPastTheEndIsExhausted)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The last case lacks a single bit: eight zeros and the 1 call for eight digits, and seven
    // bits are left.
    const Case cases[] = {
        {"empty stream", {}},
        {"no 1 bit arrives", {0x00}},
        {"digits cut off", {0x80}}, // 7 zeros, the 1, then 7 digits wanted
        {"second byte cut off", {0x00, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::BitReader reader(c.bytes.data(), uint32_t(c.bytes.size()));
        uint32_t value = 0;
        EXPECT_EQ(reader.read_gamma(value), kit::Error::control_stream_exhausted);
    }
}

TEST(BitReader, EmptyStreamHasNoBit)
{
    // With a null pointer, the length must be tested before any byte is touched.
    testkit::BitReader reader(nullptr, 0);
    uint32_t bit = 7;
    EXPECT_FALSE(reader.read_bit(bit));
    EXPECT_EQ(bit, 7u);
}

struct ExpandCase {
    const char* name;
    Bytes control;
    Bytes data;
    Bytes expected;
};

// Each case also runs with max_length equal to T, which must be accepted.
TEST(ExpandZeroRuns, BuildsTheRunsOfWellFormedStreams)
{
    // Control 0x50 gives kind bit 0 (zeros first) and 0001010, T = 10. The next two bytes give
    // 011, 010 and 00101: 3 zeros, 2 copied bytes, 5 zeros, which add up to T.
    const Bytes worked = {0, 0, 0, 0x41, 0x42, 0, 0, 0, 0, 0};
    // Reading ends once the runs add up to T, so surplus data bytes and later control bits are no
    // error. In 0xFF only three bits count: copy first, T = 1, a run of 1.
    const ExpandCase cases[] = {
        {"zero run, copy run, zero run", {0x50, 0x16, 0x05}, {0x41, 0x42}, worked},
        {"codes end exactly at the end of the byte", {0x5C}, {0x41, 0x42}, {0, 0x41, 0x42}},
        {"one copy run", {0x07}, {0x5A}, {0x5A}},
        {"one zero run, no data", {0x06}, {}, {0}},
        {"data bytes no run takes", {0x50, 0x16, 0x05}, {0x41, 0x42, 0x43, 0x44, 0x45, 0x46}, worked},
        {"set bits after the last code", {0x50, 0x16, 0xFD, 0xFF}, {0x41, 0x42}, worked},
        {"set bits after a one-byte stream", {0xFF}, {0x5A}, {0x5A}},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes expanded;
        ASSERT_EQ(testkit::expand_zero_runs(c.data.data(), uint32_t(c.data.size()), c.control.data(),
                                        uint32_t(c.control.size()), c.expected.size(), expanded),
                  kit::Error::none);
        EXPECT_EQ(expanded, c.expected);
    }
}

TEST(ExpandZeroRuns, RoundTripsTheEncodersRuns)
{
    Bytes expanded;
    // Three zeros, then four bytes that the | 1 keeps from being zero, which would split a copy
    // run.
    for (uint32_t i = 0; i < 5000; ++i)
        expanded.push_back(i % 7 < 3 ? 0 : uint8_t(i * 31 | 1));
    // The loop ends on two zeros, so the last run is 302 long and its code takes 17 bits.
    expanded.insert(expanded.end(), 300, 0);
    const testkit::Streams streams = testkit::encode_zero_runs(expanded);
    Bytes result;
    ASSERT_EQ(testkit::expand_zero_runs(streams.data.data(), uint32_t(streams.data.size()), streams.control.data(),
                                    uint32_t(streams.control.size()), expanded.size(), result),
              kit::Error::none);
    EXPECT_EQ(result, expanded);
}

struct MalformedCase {
    const char* name;
    Bytes control;
    Bytes data;
    uint64_t max_length;
    kit::Error expected;
};

TEST(ExpandZeroRuns, RefusesMalformedStreamsWithTheirOwnError)
{
    using kit::Error;
    // Data is given where a copy run comes before the intended error, so that the data doesn't run
    // out first. In "later run passes T", 1 + 2 fits in 4 and the next 2 makes 5.
    const MalformedCase cases[] = {
        {"empty control stream", {}, {}, 100, Error::control_stream_exhausted},
        {"control ends inside T", {0x00}, {}, 100, Error::control_stream_exhausted},
        {"control ends inside a run", {0x50, 0x16}, {0x41, 0x42}, 100, Error::control_stream_exhausted},
        {"control ends before a run", testkit::control_stream(0, {8, 7}).bytes(), {}, 100,
         Error::control_stream_exhausted},
        {"T with 32 zeros", testkit::control_stream(1, {}).too_long_gamma().bytes(), {},
         100, Error::gamma_code_too_long},
        {"run with 32 zeros", testkit::control_stream(0, {5}).too_long_gamma().bytes(),
         {}, 100, Error::gamma_code_too_long},
        {"first run passes T", testkit::control_stream(0, {3, 4}).bytes(), {}, 100,
         Error::run_passes_expanded_length},
        {"later run passes T",
         testkit::control_stream(0, {4, 1, 2, 2}).bytes(), {1, 2},
         100, Error::run_passes_expanded_length},
        {"copy run longer than the data", testkit::control_stream(1, {4, 4}).bytes(),
         {1, 2, 3}, 100, Error::data_stream_exhausted},
        // The first copy run takes two of the three bytes; the second wants two.
        {"second copy run passes the data",
         testkit::control_stream(1, {5, 2, 1, 2}).bytes(), {1, 2, 3},
         100, Error::data_stream_exhausted},
        {"T one above max_length", testkit::control_stream(0, {9, 9}).bytes(), {}, 8,
         Error::too_large},
        // Refused on reading T, before the buffer and before the missing runs.
        {"T near 2^32", testkit::control_stream(0, {0xFFFFFFF0u}).bytes(), {}, 16,
         Error::too_large},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes expanded;
        // Filled beforehand, so that the check for empty below proves the output is cleared, even
        // when T itself is refused.
        expanded.assign(4, 0);
        EXPECT_EQ(testkit::expand_zero_runs(c.data.data(), uint32_t(c.data.size()), c.control.data(),
                                        uint32_t(c.control.size()), c.max_length, expanded),
                  c.expected);
        // No partial output is left behind, even where earlier runs were good.
        EXPECT_TRUE(expanded.empty());
    }
}

} // namespace
