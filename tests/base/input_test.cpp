#include "base/input.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/bmp_reader.h"
#include "tests/support/encoder.h"
#include "tests/support/error_printer.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using kit::ByteReader;
using kit::Error;
using testkit::Bytes;
using testkit::ScratchDir;
using testkit::pattern_bytes;

constexpr size_t mib = size_t(1) << 20;

Bytes to_bytes(const kit::ByteBuffer& block) { return Bytes(block.data(), block.data() + block.size()); }

// --- open_input -------------------------------------------------------------

TEST(OpenInput, ReturnsDescriptorOfARegularFileOrALinkToOne)
{
    ScratchDir dir;
    testkit::write_file(dir / "input.hg3", {'H', 'G', '-', '3'});
    ASSERT_EQ(::symlink("input.hg3", (dir / "link.hg3").c_str()), 0);
    for (const std::string& path : {dir / "input.hg3", dir / "link.hg3"}) {
        int fd = -1;
        const kit::Status status = kit::open_input(path, fd);
        ASSERT_TRUE(status.ok()) << kit::describe(status.error);
        char magic[5] = {};
        EXPECT_EQ(::read(fd, magic, 4), 4);
        EXPECT_STREQ(magic, "HG-3");
        ::close(fd);
    }
}

struct InputFailure {
    const char* name;
    const char* path; // inside the test's directory, or absolute
    Error error;
    int expected_errno;
};

void PrintTo(const InputFailure& c, std::ostream* out) { *out << c.name; }

class OpenInputFails : public testing::TestWithParam<InputFailure> {};

// Nothing but a regular file can be read from the front and has a folder
// for the outputs. A FIFO without a writer is refused at once, not waited on.
TEST_P(OpenInputFails, RefusesWithTheReason)
{
    const InputFailure& c = GetParam();
    ScratchDir dir;
    fs::create_directory(dir / "subdir");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string path = c.path[0] == '/' ? std::string(c.path) : dir / c.path;
    int fd = 7;
    const kit::Status status = kit::open_input(path, fd);
    EXPECT_EQ(status.error, c.error);
    EXPECT_EQ(status.system_error, c.expected_errno) << std::strerror(status.system_error);
    EXPECT_EQ(fd, -1);
}

INSTANTIATE_TEST_SUITE_P(Inputs, OpenInputFails,
                         testing::Values(InputFailure{"missing", "missing.hg3", Error::open_failed, ENOENT},
                                         InputFailure{"in_missing_folder", "no/in.hg3", Error::open_failed, ENOENT},
                                         InputFailure{"folder", "subdir", Error::not_regular_file, 0},
                                         InputFailure{"fifo", "fifo", Error::not_regular_file, 0},
                                         InputFailure{"character_device", "/dev/null", Error::not_regular_file, 0}),
                         [](const testing::TestParamInfo<InputFailure>& info) { return std::string(info.param.name); });


// A read that fails is told by read_error, and nothing more is read; a
// block read after it fails as a read, not as an early end of the input.
TEST(FdReader, TellsAFailedReadAndReadsNothingAfterIt)
{
    ScratchDir dir;
    const int fd = ::open(dir.root().c_str(), O_RDONLY); // reading a folder fails with EISDIR
    ASSERT_GE(fd, 0);
    kit::FdReader reader(fd);
    uint8_t bytes[4];
    EXPECT_EQ(reader.read_error(), 0);
    EXPECT_EQ(reader.read(bytes, sizeof bytes), 0u);
    EXPECT_EQ(reader.read_error(), EISDIR);
    EXPECT_EQ(kit::read_failure(reader).error, Error::read_failed);
    EXPECT_EQ(kit::read_failure(reader).system_error, EISDIR);
    kit::ByteBuffer block;
    EXPECT_EQ(kit::read_block(reader, 2, block), Error::read_failed);
    EXPECT_EQ(kit::read_status(reader, Error::read_failed).system_error, EISDIR);
    ::close(fd);
}


// --- read_regular_file ------------------------------------------------------

// The whole file, of sizes on both sides of a megabyte.
TEST(ReadRegularFile, ReadsEveryByteOfAFile)
{
    ScratchDir dir;
    for (const size_t size : {size_t(0), size_t(5), mib, 3 * mib + 17}) {
        SCOPED_TRACE(size);
        const Bytes input = pattern_bytes(size, 5);
        testkit::write_file(dir / "input.hg3", input);
        std::vector<uint8_t> bytes = {1, 2, 3};
        ASSERT_TRUE(kit::read_regular_file(dir / "input.hg3", bytes).ok());
        EXPECT_TRUE(bytes == input);
    }
}

// A path that does not open is open_failed with the errno; a FIFO (without
// waiting for a writer), a device or a folder is not_regular_file; an error
// of the check of the first bytes is the result. Nothing is kept.
TEST(ReadRegularFile, TellsWhatFailedAndKeepsNothing)
{
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    testkit::write_file(dir / "notes.txt", testkit::text("HG-4 and more"));
    const kit::HeadCheck refuse_all = [](const uint8_t*, size_t) { return Error::not_a_container; };
    const struct {
        std::string path;
        kit::HeadCheck check;
        Error error;
        int expected_errno;
    } cases[] = {
        {dir / "missing.hg3", nullptr, Error::open_failed, ENOENT},
        {dir / "no/in.hg3", nullptr, Error::open_failed, ENOENT},
        {dir.root(), nullptr, Error::not_regular_file, 0},
        {dir / "fifo", nullptr, Error::not_regular_file, 0},
        {"/dev/null", nullptr, Error::not_regular_file, 0},
        {dir / "notes.txt", refuse_all, Error::not_a_container, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> bytes = {1, 2, 3};
        const kit::Status status = kit::read_regular_file(c.path, bytes, 4, c.check);
        EXPECT_EQ(status.error, c.error);
        EXPECT_EQ(status.system_error, c.expected_errno) << std::strerror(status.system_error);
        EXPECT_TRUE(bytes.empty());
    }
}

// --- read_block -------------------------------------------------------------

struct BlockCase {
    const char* name;
    uint64_t start;
    uint64_t size;
    Error error;
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

constexpr size_t input_size = 8;
constexpr uint64_t four_gib = uint64_t(1) << 32;

class ReadBlock : public testing::TestWithParam<std::tuple<bool, BlockCase>> {};

// The same cases through a MemoryReader and through an FdReader on a file.
TEST_P(ReadBlock, ReadsExactlyOrRefusesUpFront)
{
    const bool from_file = std::get<0>(GetParam());
    const BlockCase& c = std::get<1>(GetParam());
    const Bytes input = pattern_bytes(input_size);
    ScratchDir dir;
    int fd = -1;
    std::unique_ptr<ByteReader> reader;
    if (from_file) {
        testkit::write_file(dir / "input", input);
        fd = ::open((dir / "input").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        reader = std::make_unique<kit::FdReader>(fd);
    } else {
        reader = std::make_unique<kit::MemoryReader>(input.data(), input.size());
    }
    reader->seek(c.start);

    kit::ByteBuffer block;
    EXPECT_EQ(kit::read_block(*reader, c.size, block), c.error);
    if (c.error == Error::none) {
        EXPECT_EQ(to_bytes(block), Bytes(input.begin() + long(c.start), input.begin() + long(c.start + c.size)));
        EXPECT_EQ(reader->position(), c.start + c.size);
    } else {
        EXPECT_TRUE(block.empty());
        // Refused before anything was read (or allocated): nothing is consumed.
        EXPECT_EQ(reader->position(), c.start);
    }
    if (fd >= 0)
        ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadBlock,
    testing::Combine(testing::Bool(),
                     testing::Values(BlockCase{"whole_input", 0, input_size, Error::none},
                                     BlockCase{"rest_of_input", 3, input_size - 3, Error::none},
                                     BlockCase{"inner_part", 2, 3, Error::none},
                                     BlockCase{"nothing_at_end", input_size, 0, Error::none},
                                     BlockCase{"one_past_rest", 3, input_size - 2, Error::truncated},
                                     BlockCase{"one_past_end", input_size, 1, Error::truncated},
                                     BlockCase{"from_beyond_end", input_size + 20, 1, Error::truncated},
                                     BlockCase{"four_gib", 0, four_gib, Error::truncated},
                                     // Allocating first would give out_of_memory here.
                                     BlockCase{"largest_size", 1, UINT64_MAX, Error::truncated})),
    [](const testing::TestParamInfo<std::tuple<bool, BlockCase>>& info) {
        return std::string(std::get<0>(info.param) ? "file_" : "memory_") + std::get<1>(info.param).name;
    });

// A pipe cannot tell its size, so the block grows with the bytes that
// arrive. A writer thread feeds the pipe, which holds far fewer bytes than
// the blocks read here.
struct PipeCase {
    const char* name;
    size_t written;
    uint64_t requested;
    Error error;
};

void PrintTo(const PipeCase& c, std::ostream* out) { *out << c.name; }

class ReadBlockFromPipe : public testing::TestWithParam<PipeCase> {};

TEST_P(ReadBlockFromPipe, GrowsWithArrivingBytesAndStopsAtTheirEnd)
{
    const PipeCase& c = GetParam();
    const Bytes input = pattern_bytes(c.written, 3);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        size_t done = 0;
        while (done < input.size()) {
            const auto count = ::write(ends[1], input.data() + done, input.size() - done);
            if (count <= 0)
                break;
            done += size_t(count);
        }
        ::close(ends[1]);
    });

    kit::FdReader reader(ends[0]);
    EXPECT_EQ(reader.remaining(), ByteReader::unknown_size);
    kit::ByteBuffer block;
    const Error error = kit::read_block(reader, c.requested, block);
    // What the block did not take is still in the pipe.
    Bytes rest(input.size());
    const size_t rest_size = reader.read(rest.data(), rest.size());
    rest.resize(rest_size);
    writer.join();
    ::close(ends[0]);

    EXPECT_EQ(error, c.error);
    if (c.error == Error::none) {
        const auto split = input.begin() + long(c.requested);
        EXPECT_TRUE(to_bytes(block) == Bytes(input.begin(), split)) << "block differs from the bytes written";
        EXPECT_TRUE(rest == Bytes(split, input.end())) << "bytes past the block were consumed";
    } else {
        EXPECT_TRUE(block.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadBlockFromPipe,
                         testing::Values(PipeCase{"several_steps_exactly", 3 * mib + 17, 3 * mib + 17, Error::none},
                                         PipeCase{"leaves_bytes_behind", 2 * mib + 9, mib + 5, Error::none},
                                         PipeCase{"small_block", 10, 7, Error::none},
                                         PipeCase{"nothing_from_empty_pipe", 0, 0, Error::none},
                                         PipeCase{"ends_one_byte_early", 3 * mib + 17, 3 * mib + 18,
                                                  Error::truncated},
                                         PipeCase{"empty_pipe", 0, 1, Error::truncated},
                                         // Only what arrived is held, never the size asked for.
                                         PipeCase{"four_gib_from_small_pipe", 2 * mib + 1, four_gib,
                                                  Error::truncated}),
                         [](const testing::TestParamInfo<PipeCase>& info) { return std::string(info.param.name); });

} // namespace
