#include "output/output_sink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/bmp_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/encoder.h"
#include "tests/support/error_printer.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using kit::Error;
using testkit::Bytes;
using testkit::ScratchDir;
using testkit::pattern_bytes;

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
    ScratchDir dir;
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
        ScratchDir dir;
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
        EXPECT_EQ(dir.names(), (std::set<std::string>{"out.bmp", "old.bmp"}));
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
    ScratchDir dir;
    fs::create_directory(dir / "subdir");
    testkit::write_file(dir / "subdir/kept", {2});
    testkit::write_file(dir / "plain", {1});
    const Bytes data = pattern_bytes(10);
    const kit::Status status = kit::write_whole_file(dir / c.path, data.data(), data.size());
    EXPECT_EQ(status.error, Error::open_failed);
    EXPECT_EQ(status.system_error, c.expected_errno) << std::strerror(status.system_error);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"subdir", "plain"}));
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
            ScratchDir dir;
            const std::string path = dir / "out.ogg";
            if (old_file)
                testkit::write_file(path, old);
            const kit::Status status = e2e::status_under_file_size_limit(
                limit, [&] { return kit::write_whole_file(path, data.data(), data.size()); });
            EXPECT_EQ(status.error, Error::write_failed);
            EXPECT_EQ(status.system_error, EFBIG) << std::strerror(status.system_error);
            EXPECT_EQ(dir.names(), old_file ? std::set<std::string>{"out.ogg"} : std::set<std::string>{});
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
        ScratchDir outside;
        ScratchDir dir;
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
        EXPECT_EQ(dir.names(), std::set<std::string>{"out.bmp"});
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
    ScratchDir dir;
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
    EXPECT_EQ(dir.names(), (std::set<std::string>{"in.hg3", "hard.bmp", "soft.bmp"}));
}

} // namespace
