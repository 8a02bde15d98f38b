#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "picture_files/bmp_writer.h"
#include "output/output_sink.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/encoder.h"
#include "tests/support/error_printer.h"
#include "tests/support/memory_sink.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using kit::Error;
using testkit::Bytes;
using testkit::ScratchDir;
using testkit::pattern_bytes;


// A body handed out in the given pieces.
class PieceSource final : public kit::BodySource {
public:
    explicit PieceSource(std::vector<Bytes> pieces) : pieces_(std::move(pieces))
    {
        for (const Bytes& p : pieces_)
            size_ += p.size();
    }
    uint64_t size() const override { return size_; }
    kit::ByteSpan next() override
    {
        if (next_ == pieces_.size())
            return {};
        const Bytes& p = pieces_[next_++];
        return {p.data(), p.size()};
    }

private:
    std::vector<Bytes> pieces_;
    size_t next_ = 0;
    uint64_t size_ = 0;
};

// Keeps the pieces of every write_file call apart.
class PieceRecordingSink final : public kit::OutputSink {
public:
    kit::Status write_file(const std::string&, const kit::ByteSpan* pieces, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            written.emplace_back(pieces[i].data, pieces[i].data + pieces[i].size);
        return {};
    }
    std::vector<Bytes> written;
};

const Bytes head_1 = {'B', 'M', 1, 2};
const Bytes head_2 = pattern_bytes(9, 3);

// One piece, pieces of all sizes, and no body.
const std::vector<std::vector<Bytes>> bodies = {
    {pattern_bytes(300)},
    {{1, 2}, pattern_bytes(70000, 5), {3}},
    {},
};

Bytes joined(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(WriteFileStreamed, FileSinkWritesTheHeadThenEveryPiece)
{
    for (const auto& body_pieces : bodies) {
        ScratchDir dir;
        const std::string path = dir / "out.bmp";
        testkit::write_file(path, pattern_bytes(100000)); // a longer old file is truncated
        PieceSource body(body_pieces);
        const kit::ByteSpan head[] = {{head_1.data(), head_1.size()}, {head_2.data(), head_2.size()}};
        kit::FileSink sink;
        const kit::Status status = sink.write_file_streamed(path, head, 2, body);
        ASSERT_TRUE(status.ok()) << kit::describe(status.error);
        EXPECT_EQ(testkit::read_file(path), joined({head_1, head_2, joined(body_pieces)}));
    }
}

// Sinks that only know whole files get the head pieces and the gathered
// body as one more piece.
TEST(WriteFileStreamed, OtherSinksGetTheHeadPiecesAndTheBodyGathered)
{
    for (const auto& body_pieces : bodies) {
        PieceSource body(body_pieces);
        const kit::ByteSpan head[] = {{head_1.data(), head_1.size()}, {head_2.data(), head_2.size()}};
        PieceRecordingSink sink;
        ASSERT_TRUE(sink.write_file_streamed("out.bmp", head, 2, body).ok());
        EXPECT_EQ(sink.written, (std::vector<Bytes>{head_1, head_2, joined(body_pieces)}));
    }
}

// A write that fails part way, here under a file size limit, removes the
// partial output and leaves the old file of the output's name as it was.
TEST(WriteFileStreamed, FailedWriteReportsSystemErrorAndLeavesTheOldFile)
{
    ScratchDir dir;
    const std::string path = dir / "out.bmp";
    const Bytes old = pattern_bytes(30, 2);
    testkit::write_file(path, old);
    PieceSource body({pattern_bytes(3000), pattern_bytes(3000)});
    kit::FileSink sink;
    const kit::Status status =
        e2e::status_under_file_size_limit(4096, [&] { return sink.write_file_streamed(path, nullptr, 0, body); });
    EXPECT_EQ(status.error, Error::write_failed);
    EXPECT_EQ(status.system_error, EFBIG) << std::strerror(status.system_error);
    EXPECT_EQ(testkit::read_file(path), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.root()), fs::directory_iterator()), 1);
}

// --- write_bmp_rows ----------------------------------------------------------

// Rows served from a picture held whole; checks that every range after the
// first finds the previous range's last row in front of it.
class HeldRows final : public kit::RowSource {
public:
    HeldRows(const Bytes& pixels, size_t row_bytes, uint32_t height)
        : pixels_(pixels), row_(row_bytes), surplus_(row_bytes * height)
    {
    }
    void next_rows(uint8_t* out, size_t stride, uint32_t count) override
    {
        if (rows_done_ > 0)
            above_kept_ = above_kept_ && std::equal(out - stride, out - stride + row_,
                                                    pixels_.begin() + (rows_done_ - 1) * row_);
        for (uint32_t i = 0; i < count; ++i, ++rows_done_)
            std::copy_n(pixels_.begin() + rows_done_ * row_, row_, out + i * stride);
    }
    void next_surplus(uint8_t* out, size_t count) override
    {
        std::copy_n(pixels_.begin() + surplus_, count, out);
        surplus_ += count;
    }
    bool above_kept_ = true;

private:
    const Bytes& pixels_;
    size_t row_;
    size_t rows_done_ = 0;
    size_t surplus_;
};

struct RowsCase {
    uint32_t width, height, bytes_per_pixel;
    uint32_t surplus; // bytes past the rows
};

// The file equals write_bmp's without flags for the same bytes: rows a
// multiple of 4 long and padded ones, the grey palette, surplus bytes, rows
// of 0 bytes and no rows; for pieces of one row up to the whole picture.
TEST(WriteBmpRows, FileEqualsWriteBmpWithoutFlags)
{
    const RowsCase cases[] = {
        {4, 3, 4, 0}, {3, 2, 3, 0}, {5, 7, 1, 0}, {3, 5, 3, 13}, {1, 9, 2, 1},
        {2, 4, 4, 5000}, {0, 6, 3, 7}, {5, 0, 2, 6}, {0, 0, 1, 0}, {600, 40, 3, 2},
    };
    for (const RowsCase& c : cases) {
        const size_t row = size_t(c.width) * c.bytes_per_pixel;
        const Bytes pixels = pattern_bytes(row * c.height + c.surplus, uint8_t(c.width));
        testkit::MemorySink whole;
        ASSERT_TRUE(kit::write_bmp(whole, "p.bmp", pixels.data(), uint32_t(pixels.size()), c.width, c.height,
                                   c.bytes_per_pixel, 0)
                        .ok());
        for (const size_t chunk : {size_t(1), size_t(10), size_t(1000), kit::ROW_CHUNK_BYTES}) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bytes_per_pixel << " +"
                                            << c.surplus << ", chunks of " << chunk);
            HeldRows rows(pixels, row, c.height);
            testkit::MemorySink streamed;
            ASSERT_TRUE(kit::write_bmp_rows(streamed, "p.bmp", rows, uint32_t(pixels.size()), c.width, c.height,
                                            c.bytes_per_pixel, chunk)
                            .ok());
            EXPECT_TRUE(streamed.files == whole.files);
            EXPECT_TRUE(rows.above_kept_);
        }
    }
}

// The same checks as write_bmp, made before any file is written.
TEST(WriteBmpRows, RefusesWhatWriteBmpRefuses)
{
    struct Case {
        const char* name;
        uint32_t length, width, height, bytes_per_pixel;
        Error expected;
    };
    const Case cases[] = {
        {"pixels shorter than the rows", 11, 2, 2, 3, Error::pixels_shorter_than_rows},
        {"bit count past 16 bits", 0, 0, 0, 0x2000, Error::bmp_too_large},
        {"padded rows past 32 bits", UINT32_MAX, 3, 0x40000000u, 1, Error::bmp_too_large},
        {"surplus past 32 bits", UINT32_MAX, 3, 0x3FFF0000u, 1, Error::bmp_too_large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::MemorySink whole;
        ASSERT_EQ(kit::write_bmp(whole, "p.bmp", nullptr, c.length, c.width, c.height, c.bytes_per_pixel, 0).error,
                  c.expected);
        const Bytes none;
        HeldRows rows(none, 0, 0);
        testkit::MemorySink streamed;
        EXPECT_EQ(kit::write_bmp_rows(streamed, "p.bmp", rows, c.length, c.width, c.height, c.bytes_per_pixel).error,
                  c.expected);
        EXPECT_TRUE(streamed.files.empty());
    }
}

} // namespace
