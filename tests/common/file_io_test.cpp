#include "common/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/common/error_printer.h"
#include "tests/support/encoder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using kit::ByteReader;
using kit::Error;
using testkit::Bytes;
using testkit::TempDir;
using testkit::pattern_bytes;


Bytes to_bytes(const kit::ByteBuffer& block) { return Bytes(block.data(), block.data() + block.size()); }

// --- open_input -------------------------------------------------------------

TEST(OpenInput, ReturnsDescriptorOfARegularFileOrALinkToOne)
{
    TempDir dir;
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
    TempDir dir;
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

// One line for a failure of a file, whatever its path holds.
TEST(DescribeFileFailure, NamesTheVerbTheEscapedPathAndTheReason)
{
    const std::string path = "dir/a\n\x1b[2J.hg3";
    const std::string shown = "dir/a\\x0A\\x1B[2J.hg3";
    const auto because = [](int error) { return std::string(" (") + std::strerror(error) + ")"; };
    EXPECT_EQ(kit::describe_file_failure(path, {Error::open_failed, ENOENT}),
              "Could not open " + shown + because(ENOENT));
    EXPECT_EQ(kit::describe_file_failure(path, {Error::write_failed, EFBIG}),
              "Could not write " + shown + because(EFBIG));
    EXPECT_EQ(kit::describe_file_failure(path, {Error::read_failed, EIO}), "Could not read " + shown + because(EIO));
    EXPECT_EQ(kit::describe_file_failure(path, Error::not_regular_file),
              "Could not read " + shown + " (not a regular file)");
}

// A read that fails is told by read_error, and nothing more is read.
TEST(FdReader, TellsAFailedReadAndReadsNothingAfterIt)
{
    TempDir dir;
    const int fd = ::open(dir.path().c_str(), O_RDONLY); // reading a folder fails with EISDIR
    ASSERT_GE(fd, 0);
    kit::FdReader reader(fd);
    uint8_t bytes[4];
    EXPECT_EQ(reader.read_error(), 0);
    EXPECT_EQ(reader.read(bytes, sizeof bytes), 0u);
    EXPECT_EQ(reader.read_error(), EISDIR);
    EXPECT_EQ(kit::read_failure(reader).error, Error::read_failed);
    EXPECT_EQ(kit::read_failure(reader).system_error, EISDIR);
    kit::ByteBuffer block;
    EXPECT_EQ(kit::read_block(reader, 2, block), Error::truncated);
    ::close(fd);
}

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

// The entries of a folder, temporary files included.
std::set<std::string> names_in(const TempDir& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

mode_t mode_of(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

// A new output, and one that replaces a read-only file, gets what a new
// file gets: read and write for the owner, less the umask.
TEST(WriteWholeFile, NewFileIsReadAndWriteForTheOwner)
{
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        TempDir dir;
        const std::string path = dir / "out.bmp";
        const std::string replaced = dir / "old.bmp";
        testkit::write_file(replaced, {1, 2, 3});
        ASSERT_EQ(::chmod(replaced.c_str(), 0444), 0);
        const mode_t old_mask = ::umask(mask);
        const kit::Status status = kit::write_whole_file(path, static_cast<const uint8_t*>(nullptr), 0);
        const kit::Status replacing = kit::write_whole_file(replaced, static_cast<const uint8_t*>(nullptr), 0);
        ::umask(old_mask);
        ASSERT_TRUE(status.ok());
        ASSERT_TRUE(replacing.ok());
        EXPECT_EQ(mode_of(path), mode_t(S_IRUSR | S_IWUSR) & ~mask);
        EXPECT_EQ(mode_of(replaced), mode_t(S_IRUSR | S_IWUSR) & ~mask);
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"out.bmp", "old.bmp"}));
    }
}

struct OpenFailedCase {
    const char* name;
    std::string path;
    int expected_errno;
};

void PrintTo(const OpenFailedCase& c, std::ostream* out) { *out << c.name; }

class WriteWholeFileOpenFailed : public testing::TestWithParam<OpenFailedCase> {};

// A name or folder that refuses the output: nothing is left behind, no
// temporary file either, and a folder in the way stays.
TEST_P(WriteWholeFileOpenFailed, ReportsOpenFailedWithErrno)
{
    const OpenFailedCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "subdir");
    testkit::write_file(dir / "subdir/kept", {2});
    testkit::write_file(dir / "plain", {1});
    const Bytes data = pattern_bytes(10);
    const kit::Status status = kit::write_whole_file(dir / c.path, data.data(), data.size());
    EXPECT_EQ(status.error, Error::open_failed);
    EXPECT_EQ(status.system_error, c.expected_errno) << std::strerror(status.system_error);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"subdir", "plain"}));
    EXPECT_EQ(testkit::read_file(dir / "subdir/kept"), Bytes{2});
}

INSTANTIATE_TEST_SUITE_P(Paths, WriteWholeFileOpenFailed,
                         testing::Values(OpenFailedCase{"directory_in_the_way", "subdir", EISDIR},
                                         OpenFailedCase{"missing_directory", "nowhere/out.bmp", ENOENT},
                                         OpenFailedCase{"file_as_directory", "plain/out.bmp", ENOTDIR},
                                         // The temporary name fits; the output's does not.
                                         OpenFailedCase{"name_too_long", std::string(300, 'n') + ".bmp",
                                                        ENAMETOOLONG}),
                         [](const testing::TestParamInfo<OpenFailedCase>& info) {
                             return std::string(info.param.name);
                         });

// Under a file size limit a write fails with EFBIG, at once under a limit
// of 0 and part way under one of 4096 bytes, as on a full disk. Neither the
// partial output nor its temporary file stays, and an old file of the
// output's name keeps its contents.
TEST(WriteWholeFile, FailedWriteLeavesNothingBehindAndTheOldFileWhole)
{
    const Bytes data = pattern_bytes(64 * 1024);
    const Bytes old = pattern_bytes(100, 4);
    for (const uint64_t limit : {uint64_t(0), uint64_t(4096)}) {
        for (const bool old_file : {false, true}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit << (old_file ? ", old file" : ""));
            TempDir dir;
            const std::string path = dir / "out.ogg";
            if (old_file)
                testkit::write_file(path, old);
            const kit::Status status = e2e::status_under_file_size_limit(
                limit, [&] { return kit::write_whole_file(path, data.data(), data.size()); });
            EXPECT_EQ(status.error, Error::write_failed);
            EXPECT_EQ(status.system_error, EFBIG) << std::strerror(status.system_error);
            EXPECT_EQ(names_in(dir), old_file ? std::set<std::string>{"out.ogg"} : std::set<std::string>{});
            if (old_file) {
                EXPECT_EQ(testkit::read_file(path), old);
            }
        }
    }
}

// An output's name is replaced, never written through: whatever was under
// it (a link to a file elsewhere, a dangling link, a read-only file, one of
// two hard links) is left as it was, and the name holds a new file.
TEST(FileSink, ReplacesWhatIsUnderTheOutputsNameAndNeverWritesThroughIt)
{
    struct Case {
        const char* name;
        const char* link_target; // a symbolic link to this, outside the folder; null for none
        bool old_file;           // a file under the name, read-only and with a second hard link
    };
    const Case cases[] = {
        {"link_to_a_file", "elsewhere", false},
        {"dangling_link", "never_made", false},
        {"read_only_file_with_a_second_link", nullptr, true},
    };
    const Bytes data = pattern_bytes(700, 8);
    const Bytes old = pattern_bytes(50, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir outside;
        TempDir dir;
        const std::string path = dir / "out.bmp";
        if (c.link_target) {
            if (std::string(c.link_target) == "elsewhere")
                testkit::write_file(outside / c.link_target, old);
            ASSERT_EQ(::symlink((outside / c.link_target).c_str(), path.c_str()), 0);
        }
        if (c.old_file) {
            testkit::write_file(path, old);
            ASSERT_EQ(::link(path.c_str(), (outside / "second_link").c_str()), 0);
            ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        }
        const kit::ByteSpan piece{data.data(), data.size()};
        kit::FileSink sink;
        const kit::Status status = sink.write_file(path, &piece, 1);
        ASSERT_TRUE(status.ok()) << kit::describe(status.error) << ": " << std::strerror(status.system_error);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(testkit::read_file(path), data);
        EXPECT_EQ(names_in(dir), std::set<std::string>{"out.bmp"});
        if (c.link_target && std::string(c.link_target) == "elsewhere") {
            EXPECT_EQ(testkit::read_file(outside / "elsewhere"), old);
        }
        if (c.old_file) {
            EXPECT_EQ(testkit::read_file(outside / "second_link"), old);
        }
        EXPECT_FALSE(fs::exists(outside / "never_made"));
    }
}

// The guard of the input looks at the output's name itself: a second hard
// link to the input is the input and is refused before anything is made; a
// symbolic link to it is a name of its own, replaced while the input stays.
TEST(FileSink, RefusesANameOfTheInputAndReplacesALinkToIt)
{
    TempDir dir;
    const Bytes input = pattern_bytes(80, 2);
    testkit::write_file(dir / "in.hg3", input);
    ASSERT_EQ(::link((dir / "in.hg3").c_str(), (dir / "hard.bmp").c_str()), 0);
    ASSERT_EQ(::symlink("in.hg3", (dir / "soft.bmp").c_str()), 0);
    const int fd = ::open((dir / "in.hg3").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    kit::FileSink sink(fd);
    const Bytes data = pattern_bytes(30, 5);
    const kit::ByteSpan piece{data.data(), data.size()};

    EXPECT_EQ(sink.write_file(dir / "in.hg3", &piece, 1).error, Error::output_is_input);
    EXPECT_EQ(sink.write_file(dir / "hard.bmp", &piece, 1).error, Error::output_is_input);
    EXPECT_TRUE(sink.write_file(dir / "soft.bmp", &piece, 1).ok());
    ::close(fd);
    EXPECT_EQ(testkit::read_file(dir / "in.hg3"), input);
    EXPECT_EQ(testkit::read_file(dir / "hard.bmp"), input);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "soft.bmp")));
    EXPECT_EQ(testkit::read_file(dir / "soft.bmp"), data);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"in.hg3", "hard.bmp", "soft.bmp"}));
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
