/*
 * Compares failure messages with their exact text, first as the string describe_file_failure
 * returns and then as the line that StderrReporter and print_file_failure put on standard error.
 * Control bytes in paths, item names and details have to appear as \x and two hex digits, so that
 * a name can neither break the line nor steer the terminal. Each printed message is captured
 * separately.
 */
#include "program/stderr_reporter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using kit::Error;

// One line for a failure of a file, whatever its path holds.
TEST(DescribeFileFailure, NamesTheVerbTheEscapedPathAndTheReason)
{
    const std::string path = "dir/a\n\x1b[2J.hg3";
    const std::string shown = "dir/a\\x0A\\x1B[2J.hg3";
    // The reason is asked of strerror at run time, because its wording differs between systems.
    const auto because = [](int error) { return std::string(" (") + std::strerror(error) + ")"; };
    EXPECT_EQ(kit::describe_file_failure(path, {Error::open_failed, ENOENT}),
              "Could not open " + shown + because(ENOENT));
    EXPECT_EQ(kit::describe_file_failure(path, {Error::write_failed, EFBIG}),
              "Could not write " + shown + because(EFBIG));
    EXPECT_EQ(kit::describe_file_failure(path, {Error::replace_failed, EPERM}),
              "Could not replace " + shown + because(EPERM));
    EXPECT_EQ(kit::describe_file_failure(path, {Error::read_failed, EIO}), "Could not read " + shown + because(EIO));
    // This error comes without an errno value, so its reason is a fixed text.
    EXPECT_EQ(kit::describe_file_failure(path, Error::not_regular_file),
              "Could not read " + shown + " (not a regular file)");
}

// Both programs print through the one reporter: an item's problem names the
// input and the item, a failure of a file names the file that failed.
TEST(StderrReporter, PrintsOneLinePerProblemWithEveryPathAndNameEscaped)
{
    struct Case {
        const char* what;
        kit::Problem problem;
        std::string line;
    };
    const std::string input = "dir/in\x1b.zt";
    const std::string shown = "dir/in\\x1B.zt";
    // Unlike the helper in the test above, this one ends in a newline, as the printed lines do.
    const auto because = [](int error) { return std::string(" (") + std::strerror(error) + ")\n"; };
    // A problem is given as its place, its status, the file that failed and a detail. When a file
    // operation fails, the line names that file, or the input when the field is empty, and leaves
    // the place out: "entry 1 (x)" is not printed for the failed write.
    const Case cases[] = {
        {"item of a picture container", {"frame 0, tag 2", Error::stream_damaged, {}, {}},
         shown + ": frame 0, tag 2: stream does not inflate\n"},
        {"entry with a hostile name", {"entry 3 (a\nb)", Error::archive_truncated, {}, {}},
         shown + ": entry 3 (a\\x0Ab): the archive ends inside its compressed bytes\n"},
        {"output that cannot be written", {"entry 1 (x)", {Error::write_failed, ENOSPC}, "dir/o\tut", {}},
         "Could not write dir/o\\x09ut" + because(ENOSPC)},
        {"output that cannot be opened", {{}, {Error::open_failed, EACCES}, "dir/out.bmp", {}},
         "Could not open dir/out.bmp" + because(EACCES)},
        {"input that cannot be read", {{}, {Error::read_failed, EIO}, {}, {}},
         "Could not read " + shown + because(EIO)},
        {"input that is not a file", {{}, Error::not_regular_file, {}, {}},
         "Could not read " + shown + " (not a regular file)\n"},
        {"refused edit with its detail", {"w/a+x0y0.png", Error::edit_refused, {}, "colours that are not\x1b grey"},
         shown + ": w/a+x0y0.png: edited file refused (colours that are not\\x1B grey); container not repacked\n"},
    };
    kit::StderrReporter reporter(input);
    for (const Case& c : cases) {
        // Capturing starts anew for each case and ends when the text is fetched, so a line is
        // never compared together with the one before it.
        testing::internal::CaptureStderr();
        reporter.report(c.problem);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
    }
    testing::internal::CaptureStderr();
    kit::print_file_failure(input, {Error::open_failed, ENOENT});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open " + shown + because(ENOENT));
}

} // namespace
