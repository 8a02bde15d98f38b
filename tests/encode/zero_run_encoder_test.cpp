// The run split and its control stream: the codes read back one bit at a
// time by the plain reader; the streams of the split the same as the test
// encoder's, and expanding back to their sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "encode/control_writer.h"
#include "encode/zero_run_encoder.h"
#include "tests/encode/encode_testing.h"
#include "tests/support/oracle.h"

namespace {

using encode_testing::Bytes;

uint32_t next_random(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

TEST(ControlWriter, CodesReadBackBitByBit)
{
    // Around the table's end, the codes of more than 56 bits and the largest.
    std::vector<uint32_t> values = {1, 2, 3, 4, 5, 7, 8, 255, 256, 4095, 4096, 4097, 65535, 65536,
                                    (1u << 28) - 1, 1u << 28, (1u << 28) + 12345, 0x7FFFFFFF, 0x80000000u,
                                    0xFFFFFFFEu, UINT32_MAX};
    uint32_t state = 99;
    for (int i = 0; i < 3000; ++i)
        values.push_back(1 + (next_random(state) >> (next_random(state) % 32)) % UINT32_MAX);
    Bytes bits(values.size() * 8 + kit::CONTROL_WRITER_ROOM + 1);
    kit::ControlWriter writer(bits.data());
    writer.put(1, 1);
    for (const uint32_t value : values)
        writer.gamma(value);
    bits.resize(writer.finish());

    testkit::BitReader reader(bits.data(), uint32_t(bits.size()));
    uint32_t bit = 0;
    ASSERT_TRUE(reader.read_bit(bit));
    EXPECT_EQ(bit, 1u);
    for (const uint32_t value : values) {
        uint32_t read = 0;
        ASSERT_EQ(reader.read_gamma(read), kit::Error::none);
        ASSERT_EQ(read, value);
    }
    // The last byte is filled with zeros, and no more follows.
    EXPECT_EQ(bits.size(), (reader.position() + 7) / 8);
    while (reader.read_bit(bit))
        EXPECT_EQ(bit, 0u);
}

// A sequence of length bytes: stretches of zeros and of other bytes of
// lengths up to max_stretch, the first of either kind.
Bytes sequence_of(size_t length, uint32_t max_stretch, uint32_t seed)
{
    Bytes sequence;
    uint32_t state = seed * 2654435761u + 3;
    bool zeros = seed % 2 == 0;
    while (sequence.size() < length) {
        const size_t count = std::min<size_t>(1 + next_random(state) % max_stretch, length - sequence.size());
        for (size_t i = 0; i < count; ++i)
            sequence.push_back(zeros ? 0 : uint8_t(1 + next_random(state) % 255));
        zeros = !zeros;
    }
    return sequence;
}

struct Split {
    Bytes data;
    Bytes control;
};

Split split_of(const Bytes& sequence)
{
    std::vector<uint8_t> buffer(sequence.size() + kit::ZERO_RUN_SLACK, 0);
    std::copy(sequence.begin(), sequence.end(), buffer.begin());
    uint32_t data_size = 0;
    kit::ByteBuffer control;
    EXPECT_EQ(kit::encode_zero_runs(buffer.data(), uint32_t(sequence.size()), data_size, control),
              kit::Error::none);
    EXPECT_LE(control.size(), kit::max_control_size(sequence.size()));
    return {Bytes(buffer.begin(), buffer.begin() + data_size), Bytes(control.data(), control.data() + control.size())};
}

std::vector<Bytes> sequences()
{
    std::vector<Bytes> all = {Bytes(1, 0), Bytes(1, 7), Bytes(4, 0), Bytes(4, 9), Bytes{0, 5}, Bytes{5, 0},
                              Bytes{1, 0, 1}, Bytes{0, 1, 0}, Bytes(200000, 0), Bytes(70000, 0x80)};
    // Stretches around the 64-byte blocks of the scan and the 16-byte
    // moves of the copies; long ones past the table of codes.
    for (uint32_t seed = 0; seed < 40; ++seed)
        for (const uint32_t max_stretch : {1u, 3u, 17u, 70u, 5000u})
            all.push_back(sequence_of(1 + (seed * 7919) % 20000, max_stretch, seed));
    return all;
}

// The split is the plain one, every zero in a zero run: the test
// encoder's streams bit for bit, which its plain reader expands back.
TEST(ZeroRunEncoder, SameStreamsAsTheTestEncoder)
{
    for (const Bytes& sequence : sequences()) {
        const Split split = split_of(sequence);
        const testkit::Streams expected = testkit::encode_zero_runs(sequence);
        ASSERT_EQ(split.data, expected.data) << sequence.size() << " bytes";
        ASSERT_EQ(split.control, expected.control) << sequence.size() << " bytes";
        Bytes expanded;
        ASSERT_EQ(testkit::expand_zero_runs(split.data.data(), uint32_t(split.data.size()), split.control.data(),
                                            uint32_t(split.control.size()), UINT32_MAX, expanded),
                  kit::Error::none);
        ASSERT_EQ(expanded, sequence) << sequence.size() << " bytes";
    }
}

} // namespace
