#include "output/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include <unistd.h>

#include "tests/support/bmp_reader.h"
#include "tests/support/encoder.h"
#include "tests/support/error_printer.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using kit::Error;
using testkit::Bytes;
using testkit::ScratchDir;

// Both kinds of temporary file: unnamed where Linux can make one, named
// as elsewhere (Windows, file systems without unnamed files).
class OutputFileTest : public testing::TestWithParam<bool> {
protected:
    bool unnamed() const { return GetParam(); }
    ScratchDir dir;
    const Bytes old = testkit::pattern_bytes(40, 1);
    const Bytes data = testkit::pattern_bytes(500, 2);
};

// While the file is written, nothing is under the output's name but what
// was there before: no partial file, however the run ends. A named
// temporary file has a short name of its own.
TEST_P(OutputFileTest, OutputAppearsOnlyWhenFinished)
{
    const std::string path = dir / "a_rather_long_output_name+001+x12y34.bmp";
    testkit::write_file(path, old);
    kit::OutputFile file(unnamed());
    ASSERT_TRUE(file.create(path).ok());
    ASSERT_EQ(::write(file.fd(), data.data(), data.size()), ssize_t(data.size()));

    EXPECT_EQ(testkit::read_file(path), old);
    std::set<std::string> names = dir.names();
    names.erase(fs::path(path).filename().string());
    if (unnamed()) {
        EXPECT_TRUE(names.empty());
    } else {
        ASSERT_EQ(names.size(), 1u);
        const std::string temporary = *names.begin();
        // ".kit", the process, "-" and 8 letters or digits.
        EXPECT_TRUE(std::regex_match(temporary, std::regex("\\.kit" + std::to_string(::getpid()) + "-[0-9a-z]{8}")))
            << temporary;
    }

    const kit::Status status = file.finish(0, path);
    ASSERT_TRUE(status.ok()) << kit::describe(status.error) << ": " << std::strerror(status.system_error);
    EXPECT_EQ(testkit::read_file(path), data);
    EXPECT_EQ(dir.names(), std::set<std::string>{fs::path(path).filename().string()});
}

// Room reserved for a large file leaves its size to what is written, also
// when less arrives than was announced, as where a write fails.
TEST_P(OutputFileTest, ReservedRoomLeavesTheSizeToTheBytesWritten)
{
    const std::string path = dir / "large.bmp";
    const Bytes large = testkit::pattern_bytes(3 << 20, 3);
    kit::OutputFile file(unnamed());
    ASSERT_TRUE(file.create(path).ok());
    file.reserve(8 << 20);
    ASSERT_EQ(::write(file.fd(), large.data(), large.size()), ssize_t(large.size()));
    ASSERT_TRUE(file.finish(0, path).ok());
    EXPECT_EQ(fs::file_size(path), large.size());
    EXPECT_EQ(testkit::read_file(path), large);
}

// A failed write is write_failed, a name that refuses the file open_failed;
// either way the temporary file is gone and what was there stays.
TEST_P(OutputFileTest, FailureLeavesNoTemporaryFile)
{
    fs::create_directory(dir / "subdir");
    testkit::write_file(dir / "old.bmp", old);
    struct Case {
        const char* output;
        int write_error;
        kit::Status expected;
    };
    const Case cases[] = {
        {"old.bmp", EIO, {Error::write_failed, EIO}},
        {"old.bmp", ENOSPC, {Error::write_failed, ENOSPC}},
        {"subdir", 0, {Error::open_failed, EISDIR}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        kit::OutputFile file(unnamed());
        const std::string path = dir / c.output;
        ASSERT_TRUE(file.create(path).ok());
        const kit::Status status = file.finish(c.write_error, path);
        EXPECT_EQ(status.error, c.expected.error);
        EXPECT_EQ(status.system_error, c.expected.system_error) << std::strerror(status.system_error);
        EXPECT_EQ(dir.names(), (std::set<std::string>{"subdir", "old.bmp"}));
        EXPECT_TRUE(fs::is_empty(dir / "subdir"));
        EXPECT_EQ(testkit::read_file(dir / "old.bmp"), old);
    }
}

TEST_P(OutputFileTest, FolderThatCannotHoldTheFileIsOpenFailed)
{
    testkit::write_file(dir / "plain", old);
    for (const auto& [output, expected_errno] :
         {std::pair<const char*, int>{"nowhere/out.bmp", ENOENT}, {"plain/out.bmp", ENOTDIR}}) {
        SCOPED_TRACE(output);
        kit::OutputFile file(unnamed());
        const kit::Status status = file.create(dir / output);
        EXPECT_EQ(status.error, Error::open_failed);
        EXPECT_EQ(status.system_error, expected_errno) << std::strerror(status.system_error);
        EXPECT_EQ(dir.names(), std::set<std::string>{"plain"});
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutputFileTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "unnamed" : "named"; });

} // namespace
