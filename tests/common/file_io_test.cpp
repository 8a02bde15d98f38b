#include "common/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/common/error_printer.h"
#include "tests/support/encoder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/bmp_reader.h"

namespace {

namespace fs = std::filesystem;
using kit::ByteReader;
using kit::Error;
using testkit::Bytes;
using testkit::TempDir;
using testkit::pattern_bytes;


Bytes to_bytes(const kit::ByteBuffer& block) { return Bytes(block.data(), block.data() + block.size()); }

// The ERE special characters of text escaped, for the death tests' patterns.
std::string regex_quote(const std::string& text)
{
    std::string quoted;
    for (const char c : text) {
        if (std::strchr(".[]{}()\\*+?^$|", c))
            quoted += '\\';
        quoted += c;
    }
    return quoted;
}

// --- open_or_exit -----------------------------------------------------------

TEST(OpenOrExit, ReturnsDescriptorOfTheFile)
{
    TempDir dir;
    const std::string path = dir / "input.hg3";
    testkit::write_file(path, {'H', 'G', '-', '3'});
    const int fd = kit::open_or_exit(path, kit::OPEN_INPUT_FLAGS, 0);
    ASSERT_GE(fd, 0);
    char magic[5] = {};
    EXPECT_EQ(::read(fd, magic, 4), 4);
    EXPECT_STREQ(magic, "HG-3");
    ::close(fd);
}

struct OpenFailure {
    const char* name;
    const char* path; // inside the test's directory
    bool output;
    int expected_errno;
};

void PrintTo(const OpenFailure& c, std::ostream* out) { *out << c.name; }

class OpenOrExitDeathTest : public testing::TestWithParam<OpenFailure> {};

TEST_P(OpenOrExitDeathTest, PrintsOneLineAndExitsWithMinusOne)
{
    const OpenFailure& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "subdir");
    const std::string path = dir / c.path;
    const int flags = c.output ? kit::OPEN_OUTPUT_FLAGS : kit::OPEN_INPUT_FLAGS;
    const int mode = c.output ? kit::OUTPUT_FILE_MODE : 0;
    const std::string message = "Could not open " + path + " (" + std::strerror(c.expected_errno) + ")\n";
    EXPECT_EXIT(kit::open_or_exit(path, flags, mode), testing::ExitedWithCode(255), "^" + regex_quote(message) + "$");
    EXPECT_FALSE(fs::exists(path) && !fs::is_directory(path));
}

INSTANTIATE_TEST_SUITE_P(Failures, OpenOrExitDeathTest,
                         testing::Values(OpenFailure{"missing_input", "missing.hg3", false, ENOENT},
                                         OpenFailure{"output_in_missing_directory", "nowhere/out.bmp", true, ENOENT},
                                         OpenFailure{"output_where_a_directory_is", "subdir", true, EISDIR}),
                         [](const testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

// --- write_whole_file and FileSink -----------------------------------------

struct WholeFileCase {
    const char* name;
    bool file_exists_before;
    Bytes old_content;
    std::vector<Bytes> pieces;
};

void PrintTo(const WholeFileCase& c, std::ostream* out) { *out << c.name; }

class WriteWholeFile : public testing::TestWithParam<WholeFileCase> {};

TEST_P(WriteWholeFile, FileHoldsExactlyThePieces)
{
    const WholeFileCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "out.ogg";
    if (c.file_exists_before)
        testkit::write_file(path, c.old_content);

    std::vector<kit::ByteSpan> spans;
    Bytes expected;
    for (const Bytes& piece : c.pieces) {
        spans.push_back({piece.data(), piece.size()});
        expected.insert(expected.end(), piece.begin(), piece.end());
    }
    kit::FileSink sink;
    const kit::Status status = sink.write_file(path, spans.data(), spans.size());
    ASSERT_TRUE(status.ok()) << kit::describe(status.error) << ": " << std::strerror(status.system_error);
    EXPECT_EQ(testkit::read_file(path), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, WriteWholeFile,
    testing::Values(WholeFileCase{"new_file", false, {}, {pattern_bytes(300)}},
                    WholeFileCase{"new_empty_file", false, {}, {{}}},
                    WholeFileCase{"no_pieces_at_all", false, {}, {}},
                    // The old content is gone entirely, not only overwritten at the front.
                    WholeFileCase{"truncates_longer_file", true, pattern_bytes(5000, 9), {pattern_bytes(10)}},
                    WholeFileCase{"empties_existing_file", true, pattern_bytes(5000, 9), {{}}},
                    WholeFileCase{"pieces_in_order", true, {1}, {{1, 2}, {}, pattern_bytes(70000), {3}}}),
    [](const testing::TestParamInfo<WholeFileCase>& info) { return std::string(info.param.name); });

TEST(WriteWholeFile, NewFileIsReadAndWriteForTheOwner)
{
    TempDir dir;
    const std::string path = dir / "out.bmp";
    const mode_t old_mask = ::umask(0);
    const kit::Status status = kit::write_whole_file(path, static_cast<const uint8_t*>(nullptr), 0);
    ::umask(old_mask);
    ASSERT_TRUE(status.ok());
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(S_IRUSR | S_IWUSR));
}

struct OpenFailedCase {
    const char* name;
    const char* path;
    int expected_errno;
};

void PrintTo(const OpenFailedCase& c, std::ostream* out) { *out << c.name; }

class WriteWholeFileOpenFailed : public testing::TestWithParam<OpenFailedCase> {};

TEST_P(WriteWholeFileOpenFailed, ReportsOpenFailedWithErrno)
{
    const OpenFailedCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "subdir");
    testkit::write_file(dir / "plain", {1});
    const Bytes data = pattern_bytes(10);
    const kit::Status status = kit::write_whole_file(dir / c.path, data.data(), data.size());
    EXPECT_EQ(status.error, Error::open_failed);
    EXPECT_EQ(status.system_error, c.expected_errno) << std::strerror(status.system_error);
    EXPECT_TRUE(fs::is_directory(dir / "subdir"));
}

INSTANTIATE_TEST_SUITE_P(Paths, WriteWholeFileOpenFailed,
                         testing::Values(OpenFailedCase{"directory_in_the_way", "subdir", EISDIR},
                                         OpenFailedCase{"missing_directory", "nowhere/out.bmp", ENOENT},
                                         OpenFailedCase{"file_as_directory", "plain/out.bmp", ENOTDIR}),
                         [](const testing::TestParamInfo<OpenFailedCase>& info) {
                             return std::string(info.param.name);
                         });

// A link to /dev/full: the open succeeds and the first write fails with
// ENOSPC. Removing the failed output removes the link, not the device.
TEST(WriteWholeFile, FailedWriteReportsSystemErrorAndRemovesTheOutput)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full";
    TempDir dir;
    const std::string path = dir / "full.bmp";
    ASSERT_EQ(::symlink("/dev/full", path.c_str()), 0);
    const Bytes data = pattern_bytes(100);
    const kit::Status status = kit::write_whole_file(path, data.data(), data.size());
    EXPECT_EQ(status.error, Error::write_failed);
    EXPECT_EQ(status.system_error, ENOSPC) << std::strerror(status.system_error);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

// Under a file size limit the first bytes reach the disk before a write
// fails with EFBIG; the partial file must not stay behind. The limit is set
// in a child process so that the test binary keeps its own.
void write_under_file_size_limit(const std::string& path)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::_Exit(3);
    const Bytes data = pattern_bytes(64 * 1024);
    const kit::Status status = kit::write_whole_file(path, data.data(), data.size());
    std::fprintf(stderr, "%s (%s), file %s\n", kit::describe(status.error), std::strerror(status.system_error),
                 fs::exists(path) ? "left behind" : "removed");
    std::_Exit(0);
}

TEST(WriteWholeFileDeathTest, WriteFailingPartWayRemovesThePartialFile)
{
    TempDir dir;
    const std::string path = dir / "partial.ogg";
    const std::string expected = std::string(kit::describe(Error::write_failed)) + " (" + std::strerror(EFBIG) +
                                 "), file removed";
    EXPECT_EXIT(write_under_file_size_limit(path), testing::ExitedWithCode(0), regex_quote(expected));
    EXPECT_FALSE(fs::exists(path));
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
    TempDir dir;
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

constexpr size_t mib = size_t(1) << 20;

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
