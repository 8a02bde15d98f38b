#include "decode/zero_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "picture_files/bmp_writer.h"
#include "picture_files/picture_file.h"
#include "decode/image_block.h"
#include "tests/support/encoder.h"
#include "tests/support/memory_sink.h"
#include "tests/support/oracle.h"

namespace {

using kit::Error;
using testkit::BitWriter;
using testkit::Bytes;

// size bytes of zero runs and runs of non-zero bytes by turns, the first
// of zeros when zeros_first, of the lengths that next_length() gives and
// with the bytes that next_byte() gives; the last run is cut at size.
template <class Length, class Byte>
Bytes alternating_runs(size_t size, bool zeros_first, Length next_length, Byte next_byte)
{
    Bytes bytes;
    for (bool zeros = zeros_first; bytes.size() < size; zeros = !zeros) {
        const size_t run = std::min<size_t>(next_length(), size - bytes.size());
        for (size_t i = 0; i < run; ++i)
            bytes.push_back(zeros ? 0 : next_byte());
    }
    return bytes;
}

// A sequence of alternating zero and non-zero runs: mostly short ones, of
// 1 to 20 bytes, and now and then one of a few hundred.
Bytes runs_sequence(size_t size, uint32_t seed)
{
    uint32_t state = seed * 2654435761u + 7;
    auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 16; };
    return alternating_runs(
        size, seed % 2 == 0,
        [&] {
            const uint32_t r = next();
            return r % 13 == 0 ? 200 + r % 300 : 1 + r % 20;
        },
        [&] { return uint8_t(next() | 1); });
}

struct Checked {
    testkit::Streams streams;
    uint32_t expanded_length = 0;
    kit::ByteBuffer runs;
    kit::RunCursor quarters[4];
};

Error check(Checked& c, uint64_t max_length)
{
    return kit::check_zero_runs(c.streams.data.data(), uint32_t(c.streams.data.size()), c.streams.control.data(),
                                uint32_t(c.streams.control.size()), max_length, c.expanded_length, c.runs,
                                c.quarters);
}

// The next count bytes of a cursor, which writes nothing past its slack.
Bytes produce(kit::RunCursor& cursor, size_t count)
{
    constexpr uint8_t guard = 0xA5;
    Bytes out(count + kit::RunCursor::slack + 8, guard);
    cursor.produce(out.data(), count);
    EXPECT_TRUE(std::all_of(out.end() - 8, out.end(), [](uint8_t b) { return b == guard; }));
    out.resize(count);
    return out;
}

// Appends the cursor's next count bytes to produced, in pieces of at most
// piece bytes.
void produce_in_pieces(kit::RunCursor& cursor, size_t count, size_t piece, Bytes& produced)
{
    for (size_t done = 0; done < count;) {
        const Bytes part = produce(cursor, std::min(piece, count - done));
        produced.insert(produced.end(), part.begin(), part.end());
        done += part.size();
    }
}

// A cursor moved to any position, by the check's quarters or by skipping,
// then produces the sequence from there in pieces of any size.
TEST(RunCursor, ProducesTheSequenceFromAnyPosition)
{
    for (const size_t size : {size_t(1), size_t(3), size_t(5), size_t(64), size_t(1001), size_t(6000)}) {
        Checked c;
        const Bytes expanded = runs_sequence(size, uint32_t(size));
        c.streams = testkit::encode_zero_runs(expanded);
        ASSERT_EQ(check(c, size), Error::none);
        ASSERT_EQ(c.expanded_length, size);
        const size_t q = size / 4;
        for (size_t p = 0; p < 4; ++p) {
            SCOPED_TRACE(testing::Message() << size << " bytes, quarter " << p);
            kit::RunCursor cursor = c.quarters[p];
            EXPECT_EQ(produce(cursor, size - p * q), Bytes(expanded.begin() + p * q, expanded.end()));
        }
        for (size_t start = 0; start < size; start += 1 + start / 3) {
            for (const size_t piece : {size_t(1), size_t(7), size_t(40), size_t(700)}) {
                SCOPED_TRACE(testing::Message() << size << " bytes from " << start << " by " << piece);
                kit::RunCursor cursor = c.quarters[0];
                cursor.skip(start);
                Bytes produced;
                produce_in_pieces(cursor, size - start, piece, produced);
                ASSERT_EQ(produced, Bytes(expanded.begin() + start, expanded.end()));
            }
        }
    }
}

// Runs of every length class that the cursor treats apart: 1 to 3 bytes
// (many codes to a table entry), up to 63 (one code to an entry, a copy
// of more than 32 bytes), longer codes, and now and then a few thousand.
Bytes mixed_runs(size_t size, uint32_t seed)
{
    uint32_t state = seed * 2246822519u + 3;
    auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 16; };
    return alternating_runs(
        size, seed % 2 == 0,
        [&] {
            const uint32_t r = next() % 100;
            return r < 60 ? 1 + r % 3 : r < 85 ? 4 + r % 60 : r < 98 ? 64 + next() % 400 : 1000 + next() % 4000;
        },
        [&] { return uint8_t(next() | 1); });
}

// The four cursors that the check leaves produce their planes a window at
// a time, as the picture's windows take them, over sequences long enough
// for the fast ways of many windows and up to the data stream's last byte.
TEST(RunCursor, ProducesLongSequencesWindowByWindow)
{
    for (const size_t size : {size_t(70001), size_t(262147)}) {
        for (const uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << size << " bytes, seed " << seed);
            Checked c;
            const Bytes expanded = mixed_runs(size, seed);
            c.streams = testkit::encode_zero_runs(expanded);
            ASSERT_EQ(check(c, size), Error::none);
            const size_t q = size / 4;
            for (size_t p = 0; p < 4; ++p) {
                kit::RunCursor cursor = c.quarters[p];
                Bytes produced;
                for (const size_t window : {size_t(4096), size_t(1), size_t(333)}) {
                    for (size_t i = 0; i < 8 && produced.size() < size - p * q; ++i) {
                        const Bytes part = produce(cursor, std::min(window, size - p * q - produced.size()));
                        produced.insert(produced.end(), part.begin(), part.end());
                    }
                }
                produce_in_pieces(cursor, size - p * q - produced.size(), 4096, produced);
                ASSERT_EQ(produced, Bytes(expanded.begin() + p * q, expanded.end())) << "quarter " << p;
            }
        }
    }
}

// Runs at the edges of their forms in the list of runs and in the fast
// way through it: of 255 bytes (one byte of the list) and of 256 and more
// (a mark and 4 bytes), copies of 32 and 33 bytes, and runs of 1 byte
// only, whose list is as long as the sequence and fills its block to the
// last byte.
TEST(RunCursor, ProducesRunsAtTheEdgesOfTheirListedForms)
{
    struct Case {
        const char* name;
        std::vector<size_t> runs; // repeated, zero runs first
        size_t size;
    };
    const Case cases[] = {
        {"runs of 1 byte", {1}, 5000},
        {"255 and 256", {255, 3, 256, 1, 255, 255, 256, 256}, 20000},
        {"long runs", {70000, 1, 1, 65536, 300, 100000}, 600000},
        {"copies of 32 and 33", {1, 32, 2, 33, 31, 33, 1, 1}, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t next_run = 0;
        uint8_t next_byte = 0;
        const Bytes expanded = alternating_runs(
            c.size, true, [&] { return c.runs[next_run++ % c.runs.size()]; },
            [&] { return uint8_t(0x80 | next_byte++); });
        Checked checked;
        checked.streams = testkit::encode_zero_runs(expanded);
        ASSERT_EQ(check(checked, c.size), Error::none);
        const size_t q = c.size / 4;
        for (size_t p = 0; p < 4; ++p) {
            kit::RunCursor cursor = checked.quarters[p];
            Bytes produced;
            produce_in_pieces(cursor, c.size - p * q, 8192, produced);
            EXPECT_EQ(produced, Bytes(expanded.begin() + p * q, expanded.end())) << "quarter " << p;
        }
    }
}

// A longer code in the last 64 bits of the control stream, after short
// ones in the same window, for every place from 16 bits before those to
// the end, with a long copy run last so that the walk goes its fast way
// there: it reads no byte past the stream, which the address sanitizer
// sees in buffers of the streams' own sizes.
TEST(RunCursor, LongCodesNearTheEndOfTheControlStreamReadOnlyTheStream)
{
    for (uint32_t before = 0; before < 48; ++before) {
        for (uint32_t after = 0; after < 72; after += 3) {
            SCOPED_TRACE(testing::Message() << before << " runs before the long one, " << after << " after");
            Bytes expanded;
            bool zeros = true;
            auto run = [&](size_t length) {
                for (size_t i = 0; i < length; ++i)
                    expanded.push_back(zeros ? 0 : 0x5A);
                zeros = !zeros;
            };
            for (uint32_t i = 0; i < before; ++i)
                run(1);
            run(100);
            for (uint32_t i = 0; i < after; ++i)
                run(1);
            if (zeros)
                run(1);
            run(600);
            const testkit::Streams streams = testkit::encode_zero_runs(expanded);
            kit::ByteBuffer data, control;
            ASSERT_TRUE(data.allocate(streams.data.size()) && control.allocate(streams.control.size()));
            std::copy(streams.data.begin(), streams.data.end(), data.data());
            std::copy(streams.control.begin(), streams.control.end(), control.data());
            uint32_t total = 0;
            kit::ByteBuffer runs;
            kit::RunCursor quarters[4];
            ASSERT_EQ(kit::check_zero_runs(data.data(), uint32_t(data.size()), control.data(),
                                           uint32_t(control.size()), UINT32_MAX, total, runs, quarters),
                      Error::none);
            const size_t q = total / 4;
            for (size_t p = 0; p < 4; ++p)
                EXPECT_EQ(produce(quarters[p], total - p * q), Bytes(expanded.begin() + p * q, expanded.end()));
        }
    }
}

// T of 1000 and 99 runs of 10: the last run is missing.
Bytes control_without_its_last_run()
{
    BitWriter bits = testkit::control_stream(0, {1000});
    for (int i = 0; i < 99; ++i)
        bits.gamma(10);
    return bits.bytes();
}

// T, 400 runs of 1 to 3 bytes, one long run, then 100 runs of 1 byte.
BitWriter many_short_runs_then(uint32_t first_kind, uint32_t total, uint32_t long_run)
{
    BitWriter bits = testkit::control_stream(first_kind, {total});
    for (uint32_t i = 0; i < 400; ++i)
        bits.gamma(1 + i % 3);
    bits.gamma(long_run);
    for (int i = 0; i < 100; ++i)
        bits.gamma(1);
    return bits;
}

// 400 runs of 2 bytes, 10 of 100 and 100 of 1: exactly T.
BitWriter long_runs_adding_up_to_t()
{
    BitWriter bits = testkit::control_stream(1, {400 * 2 + 10 * 100 + 100});
    for (int i = 0; i < 400; ++i)
        bits.gamma(2);
    for (int i = 0; i < 10; ++i)
        bits.gamma(100);
    for (int i = 0; i < 100; ++i)
        bits.gamma(1);
    return bits;
}

// The check stops where the plain expansion stops, with the same error.
TEST(CheckZeroRuns, ReportsTheErrorOfThePlainExpansion)
{
    struct Case {
        const char* name;
        Bytes control;
        Bytes data;
        uint64_t max_length;
    };
    const Case cases[] = {
        {"well formed", {0x50, 0x16, 0x05}, {0x41, 0x42}, 10},
        {"empty control stream", {}, {}, 100},
        {"control ends inside T", {0x00}, {}, 100},
        {"control ends inside a run", {0x50, 0x16}, {0x41, 0x42}, 100},
        {"control ends before a run", testkit::control_stream(0, {8, 7}).bytes(), {}, 100},
        {"T with 32 zeros", testkit::control_stream(1, {}).too_long_gamma().bytes(), {}, 100},
        {"run with 32 zeros", testkit::control_stream(0, {5}).too_long_gamma().bytes(), {}, 100},
        {"first run passes T", testkit::control_stream(0, {3, 4}).bytes(), {}, 100},
        {"later run passes T",
         testkit::control_stream(0, {4, 1, 2, 2}).bytes(), {1, 2}, 100},
        {"copy run longer than the data", testkit::control_stream(1, {4, 4}).bytes(),
         {1, 2, 3}, 100},
        {"second copy run passes the data",
         testkit::control_stream(1, {5, 2, 1, 2}).bytes(), {1, 2, 3}, 100},
        // A run that passes T and wants more data than there is: T first.
        {"copy run passes T and the data", testkit::control_stream(1, {4, 6}).bytes(),
         {1, 2, 3}, 100},
        {"T one above max_length", testkit::control_stream(0, {9, 9}).bytes(), {}, 8},
        {"T near 2^32, no runs", testkit::control_stream(0, {0xFFFFFFF0u}).bytes(), {}, 16},
        // Long codes after many short ones, where the walk goes fastest.
        {"long run passes T after many short ones", many_short_runs_then(0, 3000, 5000).bytes(), Bytes(2000, 7),
         100000},
        // T far enough that no quarter falls near the long run.
        {"long copy run passes the data after many short ones", many_short_runs_then(1, 100000, 700).bytes(),
         Bytes(600, 7), 100000},
        {"long runs that add up to T", long_runs_adding_up_to_t().bytes(), Bytes(2000, 7), 100000},
        // Past the fast reader's window: the last codes are read bit by bit.
        {"many runs, the last one missing", control_without_its_last_run(), Bytes(500, 7), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes expanded;
        const Error expected = testkit::expand_zero_runs(c.data.data(), uint32_t(c.data.size()), c.control.data(),
                                                         uint32_t(c.control.size()), c.max_length, expanded);
        Checked checked;
        checked.streams = {c.data, c.control};
        EXPECT_EQ(check(checked, c.max_length), expected);
    }
}

Bytes noise(size_t size, uint32_t seed)
{
    Bytes bytes = runs_sequence(size, seed);
    for (size_t i = 0; i < size; i += 3)
        bytes[i] = uint8_t(i * 7 + seed);
    return bytes;
}

struct Block {
    Bytes input;
    kit::BlockSizes sizes;
};

Block block_of(const Bytes& expanded)
{
    const testkit::EncodedBlock b = testkit::pack_streams(testkit::encode_zero_runs(expanded));
    Block block{b.packed_data, {uint32_t(b.packed_data.size()), b.data_size, uint32_t(b.packed_control.size()), b.control_size}};
    block.input.insert(block.input.end(), b.packed_control.begin(), b.packed_control.end());
    block.input.push_back(0xDD); // a byte after stream 2
    return block;
}

constexpr uint64_t generous_limit = uint64_t(1) << 30;

// The file made with the planes produced a window at a time is the file
// that write_bmp makes of the whole picture decoded the plain way: T of
// every remainder by 4, below 4, past the rows, and with rows across
// several windows.
TEST(WriteBarePicture, EqualsWriteBmpOfThePlainDecoding)
{
    struct Shape {
        uint32_t width, height, bytes_per_pixel;
        uint32_t surplus; // bytes of T past the rows
    };
    const Shape shapes[] = {
        {1, 1, 1, 0},  {1, 1, 3, 0},  {1, 1, 2, 1},   {5, 4, 1, 0},  {5, 4, 1, 1},   {3, 5, 3, 2},
        {7, 6, 4, 3},  {2, 9, 2, 70}, {0, 5, 3, 9},   {6, 0, 2, 11}, {33, 11, 3, 0}, {97, 71, 4, 3},
        {300, 60, 3, 5},
    };
    for (const Shape& s : shapes) {
        const kit::PictureGeometry geometry{s.width, s.height, s.bytes_per_pixel};
        const size_t total = size_t(s.width) * s.bytes_per_pixel * s.height + s.surplus;
        const Block block = block_of(noise(total, s.width * 31 + s.height));

        kit::CheckedBlock checked;
        ASSERT_EQ(kit::decode_image_block({block.input.data(), block.input.size()}, geometry, block.sizes,
                                          generous_limit, checked),
                  Error::none);
        Bytes picture;
        ASSERT_EQ(testkit::whole_picture(checked, geometry, picture), Error::none);
        testkit::MemorySink whole;
        ASSERT_TRUE(kit::write_bmp(whole, "p.bmp", picture.data(), uint32_t(picture.size()), s.width, s.height,
                                   s.bytes_per_pixel, 0)
                        .ok());
        for (const size_t chunk : {size_t(1), size_t(13), kit::ROW_CHUNK_BYTES}) {
            SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << "x" << s.bytes_per_pixel << " +"
                                            << s.surplus << ", chunks of " << chunk);
            testkit::MemorySink streamed;
            ASSERT_TRUE(kit::write_bare_picture(streamed, "p.bmp", checked, geometry, chunk).ok());
            EXPECT_TRUE(streamed.files == whole.files);
        }
    }
}

} // namespace
