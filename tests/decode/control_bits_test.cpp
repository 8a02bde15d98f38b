// kit::ControlBits, the control stream read through 64-bit windows, against
// the plain reader of one bit at a time. A gamma code takes one of two ways
// there: the window itself, for codes of up to 27 zeros while 64 bits are
// left; bit by bit otherwise. Each code length from 0 to 32 zeros is read
// here after every number of earlier bits that one window spans, the
// earlier bits taken by single-bit reads and by code reads, and with the
// stream ending anywhere from inside the code to 72 bits past it, so that
// each code meets both ways at every offset within a byte. Each read must
// give the plain reader's value or failure.
#include "decode/control_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/encoder.h"
#include "tests/support/oracle.h"

namespace {

using kit::Error;
using testkit::BitWriter;
using testkit::Bytes;

// What one read gave: a failure, or the bit or value read.
struct Outcome {
    Error error = Error::none;
    uint32_t value = 0;
    bool operator==(const Outcome& other) const { return error == other.error && value == other.value; }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    if (outcome.error != Error::none)
        return out << kit::describe(outcome.error);
    return out << outcome.value;
}

// The earlier bits are all 1. The first `single` of them are read as single
// bits and the rest as codes of the value 1: the code under test then meets
// a reader moved by both kinds of read, or by code reads alone.
struct Earlier {
    uint32_t single;
    uint32_t bits;
};

// After the code, gamma codes and single bits alternate, so that each read
// shows where the one before left the reader: 88 bits, more than the 72
// that the stream may go on past the code.
const uint32_t later_codes[] = {3, 1, 21, 45, 64, 2, 0x12345, 5, 1};

void write_later_reads(BitWriter& writer)
{
    uint32_t bit = 1;
    for (uint32_t value : later_codes) {
        writer.gamma(value);
        writer.bit(bit ^= 1);
    }
}

// A code of n zeros, the 1 and n digits. With 32 zeros the value would not
// fit in 32 bits, and the reader stops at the 32nd zero; the encoder's
// too-long code has digits of all 1.
struct Code {
    uint32_t zeros;
    uint64_t digits;

    uint32_t bits_read() const { return zeros < 32 ? 2 * zeros + 1 : 32; }
    Outcome outcome() const
    {
        if (zeros == 32)
            return {Error::gamma_code_too_long, 0};
        return {Error::none, uint32_t(uint64_t(1) << zeros | digits)};
    }
    void write(BitWriter& writer) const
    {
        if (zeros < 32)
            writer.gamma(outcome().value);
        else
            writer.too_long_gamma();
    }
};

// The reads of one stream: the earlier bits, the code, then the later
// reads, up to and including the first that fails.
constexpr uint32_t max_reads = 64 + 1 + 2 * uint32_t(std::size(later_codes));

struct Reads {
    Outcome outcome[max_reads];
    uint32_t count = 0;
};

// The earlier reads, the code, then the later codes and bits in turn.
bool is_gamma_read(uint32_t read, const Earlier& earlier)
{
    if (read < earlier.bits)
        return read >= earlier.single;
    return read == earlier.bits || (read - earlier.bits - 1) % 2 == 0;
}

template <class Reader>
Reads take_reads(Reader reader, const Earlier& earlier)
{
    Reads reads;
    while (reads.count < max_reads) {
        Outcome& outcome = reads.outcome[reads.count++];
        if (is_gamma_read(reads.count - 1, earlier))
            outcome.error = reader.read_gamma(outcome.value);
        else if (!reader.read_bit(outcome.value))
            outcome.error = Error::control_stream_exhausted;
        if (outcome.error != Error::none) {
            // A failed read leaves the value unset.
            outcome.value = 0;
            break;
        }
    }
    return reads;
}

// Where ControlBits parts from the plain reader, or an empty string.
std::string compare_reads(const Reads& want, const Reads& got, const Earlier& earlier)
{
    if (want.count == got.count && std::memcmp(want.outcome, got.outcome, want.count * sizeof(Outcome)) == 0)
        return {};
    // Each list ends at its first failure, so lists of different lengths
    // part at the end of the shorter one.
    for (uint32_t read = 0; read < std::min(want.count, got.count); ++read) {
        if (!(got.outcome[read] == want.outcome[read])) {
            std::ostringstream where;
            where << "read " << read << (is_gamma_read(read, earlier) ? " (gamma)" : " (bit)")
                  << ": ControlBits gives " << got.outcome[read] << ", the plain reader " << want.outcome[read];
            return where.str();
        }
    }
    return {};
}

// One suite per code length, n zero bits: the codes of the values 2^n,
// 2^(n+1) - 1 and one of mixed digits (with 32 zeros, the one too-long code).
class ControlBitsCodes : public testing::TestWithParam<uint32_t> {};

TEST_P(ControlBitsCodes, ReadAsByThePlainReaderAfterEveryOffsetAndBeforeEveryEnd)
{
    const uint32_t zeros = GetParam();
    const uint64_t ones = (uint64_t(1) << zeros) - 1;
    const uint64_t mixed = zeros == 0 ? 0 : uint64_t(0xB4E1C39Du) >> (32 - zeros);
    std::vector<uint64_t> digit_cases = {zeros < 32 ? 0 : ones};
    for (const uint64_t digits : {ones, mixed})
        if (zeros < 32 && digits != digit_cases.back())
            digit_cases.push_back(digits);

    constexpr size_t block_size = 64;
    const std::unique_ptr<uint8_t[]> block(new uint8_t[block_size]);
    for (const uint64_t digits : digit_cases) {
        const Code code{zeros, digits};
        SCOPED_TRACE(testing::Message() << "digits 0x" << std::hex << digits);
        for (uint32_t earlier_bits = 0; earlier_bits < 64; ++earlier_bits) {
            BitWriter writer;
            for (uint32_t i = 0; i < earlier_bits; ++i)
                writer.gamma(1);
            code.write(writer);
            write_later_reads(writer);
            const Bytes& whole = writer.bytes();
            // The fixture itself: the plain reader reads the whole stream as written.
            {
                const Reads plain =
                    take_reads(testkit::BitReader(whole.data(), uint32_t(whole.size())), {0, earlier_bits});
                std::vector<Outcome> written(earlier_bits, Outcome{Error::none, 1});
                written.push_back(code.outcome());
                uint32_t bit = 1;
                for (uint32_t value : later_codes)
                    written.insert(written.end(), {{Error::none, value}, {Error::none, bit ^= 1}});
                if (code.zeros == 32)
                    written.resize(earlier_bits + 1);
                else if (written.size() < max_reads)
                    written.push_back({Error::control_stream_exhausted, 0});
                ASSERT_EQ(std::vector<Outcome>(plain.outcome, plain.outcome + plain.count), written);
            }

            // The earlier bits all read as codes, and with the first 1 to 7
            // of them (those short of a whole byte) read as single bits.
            std::vector<Earlier> earlier_cases = {{0, earlier_bits}};
            if (earlier_bits % 8 != 0)
                earlier_cases.push_back({earlier_bits % 8, earlier_bits});

            // Every whole-byte end from 1 to 8 bits inside the code (never
            // inside the earlier bits) to 72 bits past it.
            const uint32_t code_end = earlier_bits + code.bits_read();
            const uint32_t first_end = code_end - std::min<uint32_t>(8, code.bits_read());
            for (uint32_t length = (first_end + 7) / 8; length * 8 <= code_end + 72; ++length) {
                ASSERT_LE(length, std::min(whole.size(), block_size));
                // The stream ends where its heap block ends, so that the
                // sanitizer sees any read past it.
                uint8_t* const stream = block.get() + block_size - length;
                std::memcpy(stream, whole.data(), length);
                // Both ways of reading a 1 bit give 1: one list for all.
                const Reads plain = take_reads(testkit::BitReader(stream, length), earlier_cases[0]);
                const Outcome written =
                    length * 8 >= code_end ? code.outcome() : Outcome{Error::control_stream_exhausted, 0};
                ASSERT_GT(plain.count, earlier_bits);
                ASSERT_EQ(plain.outcome[earlier_bits], written) << "stream of " << length << " bytes";

                for (const Earlier& earlier : earlier_cases) {
                    const Reads fast = take_reads(kit::ControlBits(stream, length), earlier);
                    const std::string parted = compare_reads(plain, fast, earlier);
                    ASSERT_TRUE(parted.empty())
                        << "after " << earlier.single << " single bits and " << earlier_bits - earlier.single
                        << " codes of 1, stream of " << length << " bytes (ends "
                        << int64_t(length) * 8 - int64_t(code_end) << " bits after the code): " << parted;
                }
            }
        }
    }
}

// 32 zeros: a value that would not fit in 32 bits, gamma_code_too_long.
INSTANTIATE_TEST_SUITE_P(EveryLength, ControlBitsCodes, testing::Range(uint32_t(0), uint32_t(33)),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return std::to_string(info.param) + "_zeros";
                         });

} // namespace
