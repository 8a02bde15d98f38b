/*
 * Checks kit::inflate_zlib against a table of zlib streams, whole, cut, altered or empty, under
 * various declared sizes and keep limits. Each row holds functions that build its input and its
 * expected output; one parameterized test calls them, inflates and compares both the error and the
 * buffer. The inputs derive from two generated contents, one of 5000 bytes and one of 3 MiB, which
 * are packed on first use and then shared through function statics. A separate test reuses one
 * buffer over two calls, since the table gives each case a fresh one.
 */
#include "inflate/inflate.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/encoder.h"
#include "tests/support/error_printer.h"

namespace {

using kit::Error;
using testkit::Bytes;
using testkit::zlib_pack;

// Text-like bytes that deflate well but not trivially.
Bytes sample_content(size_t size)
{
    // The same size gives the same bytes on every run, so content built here can be compared with
    // what a stream inflates to. Every seventh byte, from index 0, is the top byte of a linear
    // congruential generator, whose low bits repeat quickly; the rest cycle through 'a' to 'k', so
    // index 1 gives 'b' and index 12 gives 'b' again.
    Bytes bytes(size);
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245 + 12345;
        bytes[i] = uint8_t(i % 7 == 0 ? state >> 24 : 'a' + i % 11);
    }
    return bytes;
}

// The size must not exceed that of bytes, or the end iterator runs past the buffer.
Bytes prefix(const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + long(size)); }

// Works on its own copy, so the shared packed streams stay intact. XOR with a nonzero value
// changes the byte whatever it was, and at() throws if the index is out of range.
Bytes with_byte_flipped(Bytes bytes, size_t index)
{
    bytes.at(index) ^= 0x55;
    return bytes;
}

// Streams are built when a case runs, not when the cases are registered,
// which every process of the suite does.
using MakeBytes = Bytes (*)();

struct InflateCase {
    const char* name;
    MakeBytes packed;
    // An upper bound, not an exact length: for 5000 bytes of content, 5100 succeeds and 4999
    // fails.
    uint32_t declared_size;
    uint64_t keep_limit;
    Error error;
    MakeBytes inflated; // the expected buffer when error is none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InflateCase; without it a failure would print the struct as raw bytes.
void PrintTo(const InflateCase& c, std::ostream* out) { *out << c.name; }

constexpr uint32_t content_size = 5000;
// Large enough that a buffer for all it could produce is not taken at once.
constexpr uint32_t large_size = 3 << 20;
// Just under 4 GiB, far more than the streams here can produce, so the size check cannot end a run
// before the damage does.
constexpr uint32_t huge_declared = 0xFFFFFFF0;
constexpr uint64_t keep_all = UINT64_MAX;

const Bytes& content()
{
    static const Bytes bytes = sample_content(content_size);
    return bytes;
}
// Returned by reference and built once; the cases that alter it take copies.
const Bytes& packed_content()
{
    static const Bytes bytes = zlib_pack(content());
    return bytes;
}
const Bytes& large_content()
{
    static const Bytes bytes = sample_content(large_size);
    return bytes;
}
const Bytes& packed_large()
{
    static const Bytes bytes = zlib_pack(large_content());
    return bytes;
}
Bytes nothing() { return {}; }
// A valid stream that holds no bytes, unlike nothing(), which is no stream at all and counts as
// damaged.
Bytes packed_nothing() { return zlib_pack({}); }
// This and the wrappers below return copies because MakeBytes returns by value; the table's
// lambdas capture nothing, so they convert to the same pointer type.
Bytes whole_content() { return content(); }
Bytes whole_packed() { return packed_content(); }
Bytes whole_large() { return large_content(); }
Bytes whole_packed_large() { return packed_large(); }
// A function rather than a constant, so that nothing is packed until a case asks for the length.
size_t n() { return packed_content().size(); }

// A zlib stream ends in a four-byte checksum, so cutting or flipping the last byte leaves the
// compressed data whole and tests the checksum alone. A small keep limit must not hide a fault:
// with 10 bytes kept, a declared size of 4999 still fails.
const InflateCase inflate_cases[] = {
    {"declared_exactly", whole_packed, content_size, keep_all, Error::none, whole_content},
    // The buffer is the real length, not the declared one.
    {"declared_larger", whole_packed, content_size + 100, keep_all, Error::none, whole_content},
    {"declared_one_short", whole_packed, content_size - 1, keep_all, Error::stream_exceeds_declared_size, nothing},
    {"declared_zero", whole_packed, 0, keep_all, Error::stream_exceeds_declared_size, nothing},
    {"nothing_declared_zero", packed_nothing, 0, keep_all, Error::none, nothing},
    {"nothing_declared_larger", packed_nothing, 64, keep_all, Error::none, nothing},
    {"empty_input_declared_zero", nothing, 0, keep_all, Error::stream_damaged, nothing},
    {"empty_input_declared_larger", nothing, 100, keep_all, Error::stream_damaged, nothing},
    {"checksum_cut_short", [] { return prefix(packed_content(), n() - 1); }, content_size, keep_all,
     Error::stream_damaged, nothing},
    {"stream_cut_in_half", [] { return prefix(packed_content(), n() / 2); }, content_size, keep_all,
     Error::stream_damaged, nothing},
    {"header_only", [] { return prefix(packed_content(), 2); }, content_size, keep_all, Error::stream_damaged,
     nothing},
    {"wrong_checksum", [] { return with_byte_flipped(packed_content(), n() - 1); }, content_size, keep_all,
     Error::stream_damaged, nothing},
    // A damaged stream may produce any bytes before its fault shows; a
    // declared size it cannot reach makes the damage what ends it.
    {"wrong_header", [] { return with_byte_flipped(packed_content(), 0); }, huge_declared, keep_all,
     Error::stream_damaged, nothing},
    {"damaged_body", [] { return with_byte_flipped(packed_content(), n() / 2); }, huge_declared, keep_all,
     Error::stream_damaged, nothing},
    {"not_zlib", whole_content, huge_declared, keep_all, Error::stream_damaged, nothing},
    // A huge declared size costs no more than the stream can produce.
    {"tiny_stream_huge_declared", [] { return zlib_pack(prefix(content(), 100)); }, huge_declared, keep_all,
     Error::none, [] { return prefix(content(), 100); }},
    {"cut_stream_huge_declared", [] { return prefix(packed_content(), n() / 2); }, huge_declared, keep_all,
     Error::stream_damaged, nothing},
    // The cap on the buffer still holds the densest stream deflate makes.
    {"densest_stream_huge_declared", [] { return zlib_pack(Bytes(1 << 20, 0), 9); }, huge_declared, keep_all,
     Error::none, [] { return Bytes(1 << 20, 0); }},
    // Past keep_limit, bytes are inflated and checked but not kept.
    {"keep_first_bytes", whole_packed, content_size, 10, Error::none, [] { return prefix(content(), 10); }},
    {"keep_nothing", whole_packed, content_size, 0, Error::none, nothing},
    {"keep_limit_above_content", whole_packed, content_size + 100, content_size + 50, Error::none, whole_content},
    {"keep_limit_exact", whole_packed, content_size, content_size, Error::none, whole_content},
    {"kept_part_of_oversized_stream", whole_packed, content_size - 1, 10, Error::stream_exceeds_declared_size,
     nothing},
    {"kept_part_of_damaged_stream", [] { return with_byte_flipped(packed_content(), n() - 1); }, content_size, 10,
     Error::stream_damaged, nothing},
    {"kept_part_of_cut_stream", [] { return prefix(packed_content(), n() - 1); }, huge_declared, 10,
     Error::stream_damaged, nothing},
    {"large_stream_huge_declared", whole_packed_large, huge_declared, keep_all, Error::none, whole_large},
    {"large_stream_declared_exactly", whole_packed_large, large_size, keep_all, Error::none, whole_large},
    {"large_stream_declared_one_short", whole_packed_large, large_size - 1, keep_all,
     Error::stream_exceeds_declared_size, nothing},
    {"large_stream_kept_prefix", whole_packed_large, huge_declared, 2 << 20, Error::none,
     [] { return prefix(large_content(), 2 << 20); }},
    {"large_stream_cut", [] { return prefix(packed_large(), packed_large().size() - 3); }, huge_declared, keep_all,
     Error::stream_damaged, nothing},
    {"large_stream_wrong_checksum", [] { return with_byte_flipped(packed_large(), packed_large().size() - 1); },
     huge_declared, keep_all, Error::stream_damaged, nothing},
};

class InflateZlib : public testing::TestWithParam<InflateCase> {};

TEST_P(InflateZlib, GivesRealBytesOrTheStreamsFault)
{
    const InflateCase& c = GetParam();
    // Kept in a named local because the call receives only a pointer and a size into it.
    const Bytes packed = c.packed();
    kit::ByteBuffer inflated;
    const Error error = kit::inflate_zlib({packed.data(), packed.size()}, c.declared_size, inflated, c.keep_limit);
    EXPECT_EQ(error, c.error);
    // Compared as a whole: a byte-wise report of megabytes helps no one.
    if (c.error == Error::none)
        EXPECT_TRUE(Bytes(inflated.data(), inflated.data() + inflated.size()) == c.inflated())
            << "inflated " << inflated.size() << " bytes, not the expected content";
    else
        EXPECT_TRUE(inflated.empty());
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, InflateZlib, testing::ValuesIn(inflate_cases),
                         [](const testing::TestParamInfo<InflateCase>& info) { return std::string(info.param.name); });

TEST(InflateZlib, FailureEmptiesAPreviouslyFilledBuffer)
{
    kit::ByteBuffer inflated;
    // An assertion, because if this call failed the buffer might never be filled and the last
    // check would prove nothing.
    ASSERT_EQ(kit::inflate_zlib({packed_content().data(), packed_content().size()}, content_size, inflated),
              Error::none);
    // Three bytes are the two-byte zlib header and one byte of compressed data, too few for a
    // complete stream.
    const Bytes cut = prefix(packed_content(), 3);
    EXPECT_EQ(kit::inflate_zlib({cut.data(), cut.size()}, content_size, inflated), Error::stream_damaged);
    EXPECT_TRUE(inflated.empty());
}

} // namespace
