// The command line of the three programs: a wrong use, input paths that
// name no file, an empty one or something that is not a file, and paths
// in messages. (Options, several inputs and folders: batch_test.cpp.)
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/encoder.h"

namespace {

struct Program {
    const char* path;
    const char* name;
    const char* banner;
    const char* usage_argument;
};

const Program programs[] = {
    {RORERAR_PATH, "rorerar", "rorerar v1.04: converts HG-3 and HG-2 images to BMP files\n", "<input.hg3>"},
    {RORERAR_1_03_PATH, "rorerar-1.03", "rorerar v1.03: converts HG-3 and HG-2 images to BMP files on their canvas\n",
     "<input.hg3>"},
    {ZADERO_PATH, "zadero", "zadero: extracts the entries of a ZT archive\n", "<input.zt>"},
};

using CommandLine = e2e::ScratchTest;

// A wrong use names what is wrong in one line, with a pointer to --help,
// then the banner and the usage line of one input; nothing is opened.
TEST_F(CommandLine, WrongUsePrintsWhatIsWrongBannerAndUsageAndOpensNothing)
{
    // The paths do not exist: an attempt to open one would print its own message.
    const std::vector<std::pair<std::vector<std::string>, std::string>> uses = {
        {{}, "no input given"},
        {{"missing.in", "-x", "extra"}, "unknown option \"-x\""},
    };
    for (const Program& program : programs) {
        for (const auto& [arguments, wrong] : uses) {
            SCOPED_TRACE(testing::Message() << program.path << " with " << arguments.size() << " arguments");
            const e2e::Outcome outcome = run_here(program.path, arguments);
            EXPECT_EQ(outcome.status, 255);
            EXPECT_EQ(outcome.err, wrong + " (see " + program.name + " --help)\n" + program.banner +
                                       "usage: " + program.path + " " + program.usage_argument + "\n");
            EXPECT_EQ(outcome.out, "");
            EXPECT_TRUE(listing().empty());
        }
    }
}

TEST_F(CommandLine, MissingInputIsReportedWithTheSystemsReason)
{
    for (const Program& program : programs) {
        SCOPED_TRACE(program.path);
        const e2e::Outcome outcome = run_here(program.path, {"in/missing.hg3"});
        EXPECT_EQ(outcome.status, 255);
        EXPECT_EQ(outcome.err, "Could not open in/missing.hg3 (No such file or directory)\n");
        EXPECT_TRUE(listing().empty());
    }
}

TEST_F(CommandLine, EmptyFileIsNoPictureContainer)
{
    write("empty.hg3", {});
    for (const Program& program : {programs[0], programs[1]}) {
        SCOPED_TRACE(program.path);
        const e2e::Outcome outcome = run_here(program.path, {"empty.hg3"});
        EXPECT_EQ(outcome.status, 255);
        EXPECT_EQ(outcome.err, "empty.hg3: what's this?\n");
        EXPECT_EQ(listing(), std::set<std::string>{"empty.hg3"});
    }
}

// An input that is not a regular file has no bytes to read from the front
// and no folder for the outputs: a FIFO (even one that holds a whole file),
// a pipe as the shell passes <(cat pic.hg3), a device. Each is refused at
// once, before anything is written. (A folder stands for the files below
// it: batch_test.cpp.)
TEST_F(CommandLine, InputThatIsNotARegularFileIsRefused)
{
    const testkit::Bytes whole = testkit::build_hg3({false, {testkit::frame_for(testkit::draw_picture(4, 4, 4, 1))}});
    ASSERT_EQ(::mkfifo(path("fifo.hg3").c_str(), 0600), 0);
    // Held open for writing, with a whole file in it, so that an open for
    // reading does not wait.
    const int fifo = ::open(path("fifo.hg3").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    std::filesystem::create_directory(path("folder.hg3"));
    // A program that reads from the FIFO would wait for ever.
    e2e::Limits limits;
    limits.wall_seconds = 10;

    for (const Program& program : programs) {
        for (const char* kind : {"fifo", "pipe", "device"}) {
            SCOPED_TRACE(testing::Message() << program.path << " on a " << kind);
            // The program inherits the pipe's reading end, as from bash's <(...).
            int pipe_ends[2];
            ASSERT_EQ(::pipe(pipe_ends), 0);
            ASSERT_EQ(::write(pipe_ends[1], whole.data(), whole.size()), ssize_t(whole.size()));
            ::close(pipe_ends[1]);
            ASSERT_EQ(::write(fifo, whole.data(), whole.size()), ssize_t(whole.size()));
            const std::string kind_name = kind;
            const std::string input = kind_name == "fifo"     ? "fifo.hg3"
                                      : kind_name == "pipe"   ? "/dev/fd/" + std::to_string(pipe_ends[0])
                                                              : "/dev/null";

            const e2e::Outcome outcome = run_here(program.path, {input}, limits);
            EXPECT_EQ(outcome.status, 255);
            EXPECT_EQ(outcome.err, "Could not read " + input + " (not a regular file)\n");
            EXPECT_EQ(listing(), (std::set<std::string>{"fifo.hg3", "folder.hg3"}));
            EXPECT_TRUE(std::filesystem::is_empty(path("folder.hg3")));
            // Nothing was read: the bytes are all still there.
            testkit::Bytes left(whole.size() + 1);
            EXPECT_EQ(::read(fifo, left.data(), left.size()), ssize_t(whole.size()));
            EXPECT_EQ(::read(pipe_ends[0], left.data(), left.size()), ssize_t(whole.size()));
            ::close(pipe_ends[0]);
        }
    }
    ::close(fifo);
}

// A read that fails (an I/O error) is named with the system's reason. A
// file of Linux's /sys that says its size yet refuses every read stands in
// for a disk that cannot read a sector.
TEST_F(CommandLine, FailedReadIsReportedWithTheSystemsReason)
{
    const std::string input = "/sys/class/net/lo/speed";
    char byte;
    const int fd = ::open(input.c_str(), O_RDONLY);
    const bool refuses = fd >= 0 && ::read(fd, &byte, 1) < 0 && errno == EINVAL;
    if (fd >= 0)
        ::close(fd);
    if (!refuses)
        GTEST_SKIP() << input << " is not a file that refuses reads on this system";
    for (const Program& program : programs) {
        SCOPED_TRACE(program.path);
        const e2e::Outcome outcome = run_here(program.path, {input});
        EXPECT_EQ(outcome.status, 255);
        EXPECT_EQ(outcome.err, "Could not read " + input + " (" + std::strerror(EINVAL) + ")\n");
    }
}

// Every path in every message is shown the same way: control characters as
// \xHH, so that a name cannot split a message or drive the terminal. Here
// the input's own name, in each kind of message that names it.
TEST_F(CommandLine, ControlCharactersOfTheInputPathAreEscapedInEveryMessage)
{
    const std::string name = "in\n\x1b[2J";
    const std::string shown = "in\\x0A\\x1B[2J";
    testkit::Frame frame = testkit::frame_for(testkit::draw_picture(4, 4, 4, 1));
    frame.bit_depth = 48;
    write(name + ".hg3", testkit::build_hg3({false, {frame}}));
    write(name + ".txt", testkit::text("not an image"));
    ASSERT_EQ(::mkfifo(path(name + ".fifo").c_str(), 0600), 0);
    testkit::ZtEntry damaged = testkit::zt_entry("a.txt", testkit::text("a"));
    damaged.packed = testkit::text("no zlib");
    write(name + ".zt", testkit::build_zt({damaged}));
    struct Case {
        const char* program;
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {RORERAR_PATH, name + ".hg3",
         shown + ".hg3: frame 0, tag 0: bit depth is not 8 to 39 bits (1 to 4 bytes per pixel)\n"},
        {RORERAR_1_03_PATH, name + ".txt", shown + ".txt: what's this?\n"},
        {RORERAR_PATH, name + ".missing", "Could not open " + shown + ".missing (No such file or directory)\n"},
        {ZADERO_PATH, name + ".fifo", "Could not read " + shown + ".fifo (not a regular file)\n"},
        {ZADERO_PATH, name + ".zt", shown + ".zt: entry 0 (a.txt): stream does not inflate\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const e2e::Outcome outcome = run_here(c.program, {c.input});
        EXPECT_EQ(outcome.status, 255);
        EXPECT_EQ(outcome.err, c.message);
    }
}

// Beyond the C0 controls: C1 controls (raw and in UTF-8) and bytes that are
// not UTF-8 show as \xHH byte by byte, a backslash before "x" as \x5C so that
// no name passes for an escaped one, and printable UTF-8 stays readable.
TEST_F(CommandLine, C1ControlsBytesOutsideUtf8AndBackslashesBeforeXAreEscapedInInputPaths)
{
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"csi\x9b" "2J", "csi\\x9B2J"},
        {"csi\xc2\x9b" "2J", "csi\\xC2\\x9B2J"},
        {"sjis\x97\xa7\x82\xbf", "sjis\\x97\\xA7\\x82\\xBF"},
        {"lit\\x1B", "lit\\x5Cx1B"},
        {"lit\x1b", "lit\\x1B"},
        {"back\\slash", "back\\slash"},
        {"\xe7\xab\x8b\xe3\x81\xa1\xe7\xb5\xb5", "\xe7\xab\x8b\xe3\x81\xa1\xe7\xb5\xb5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        write(c.name + ".txt", testkit::text("not an image"));
        const e2e::Outcome other_kind = run_here(RORERAR_PATH, {c.name + ".txt"});
        EXPECT_EQ(other_kind.status, 255);
        EXPECT_EQ(other_kind.err, c.shown + ".txt: what's this?\n");
        const e2e::Outcome missing = run_here(ZADERO_PATH, {c.name + ".zt"});
        EXPECT_EQ(missing.status, 255);
        EXPECT_EQ(missing.err, "Could not open " + c.shown + ".zt (No such file or directory)\n");
    }
}

} // namespace
