// The reading of the command line, the status line's cut to the terminal's
// width and the comparison of output prefixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "common/batch_run.h"
#include "common/byte_buffer.h"
#include "common/command_line.h"
#include "common/input_list.h"

namespace {

// Feeds fixed inputs to the helpers shared by the command-line tools and compares what comes back
// with expected values, mostly row by row from tables. The parsing tests share two constant
// programs, one with an edition and a PNG option, one with neither. Parsing returns an error text,
// empty on success, and fills an Options passed in, so accepted rows check both and refused rows
// check the text alone. The block reuse test depends on its order: start, release a large block,
// allocate again, stop.
kit::Program program(const char* name, const char* operands, const char* edition, bool takes_png)
{
    kit::Program program{"banner\n", name, operands, {}, {}, "folders\n"};
    program.edition = edition;
    program.takes_png = takes_png;
    return program;
}

const kit::Program converter = program("rorerar", "<input.hg3>", "1.04", true);
// The null edition leaves only the name and the kit version in the version line, and without
// takes_png the parser treats --png as unknown.
const kit::Program extractor = program("zadero", "<input.zt>", nullptr, false);

TEST(CommandLineParse, ReadsEveryFormOfTheOptions)
{
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> inputs;
        std::string output_dir;
        unsigned jobs;
        bool quiet;
        bool png;
    };
    // In "-qj4" the flag q takes no value, so j follows in the same argument and takes the rest,
    // 4; in "-qj" nothing is left, so j takes the next argument. An option that needs a value
    // takes even "-q", which is why quiet stays false there. Only the first "--" ends the options;
    // a second one is an input.
    const Case cases[] = {
        {{"a.hg3"}, {"a.hg3"}, "", 1, false, false},
        {{"-o", "out", "a", "b"}, {"a", "b"}, "out", 1, false, false},
        {{"-oout", "a"}, {"a"}, "out", 1, false, false},
        {{"--output-dir=out", "a"}, {"a"}, "out", 1, false, false},
        {{"--output-dir", "-q", "a"}, {"a"}, "-q", 1, false, false},
        {{"a", "-j", "8"}, {"a"}, "", 8, false, false},
        {{"-qj4", "a"}, {"a"}, "", 4, true, false},
        {{"-qj", "4", "a"}, {"a"}, "", 4, true, false},
        {{"--jobs=1024", "--quiet", "--png", "a"}, {"a"}, "", 1024, true, true},
        {{"--", "-v.hg3", "--", "-o"}, {"-v.hg3", "--", "-o"}, "", 1, false, false},
        // A lone "" is an input, as before options existed.
        {{""}, {""}, "", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // A fresh object for each row keeps flags of an earlier row out and lets the rows check
        // the defaults too, such as one job.
        kit::Options options;
        EXPECT_EQ(kit::parse_command_line(converter, c.arguments, options), "");
        EXPECT_EQ(options.inputs, c.inputs);
        EXPECT_EQ(options.output_dir, c.output_dir);
        EXPECT_EQ(options.jobs, c.jobs);
        EXPECT_EQ(options.quiet, c.quiet);
        EXPECT_EQ(options.png, c.png);
    }
}

TEST(CommandLineParse, NamesWhatIsWrong)
{
    struct Case {
        const kit::Program& program;
        std::vector<std::string> arguments;
        std::string wrong;
    };
    // A long option takes its value after "=" or from the next argument, so "--jobs2" is a
    // different, unknown name. In a cluster such as "-qx" only the bad letter is named. Control
    // bytes are escaped before they reach a terminal. The twenty-digit number exceeds 64 bits and
    // must be refused, not wrapped into the range.
    const Case cases[] = {
        {converter, {}, "no input given"},
        {converter, {"-q"}, "no input given"},
        {converter, {"-"}, "unknown option \"-\""},
        {converter, {"-x", "a"}, "unknown option \"-x\""},
        {converter, {"-qx", "a"}, "unknown option \"-x\""},
        {converter, {"--jobs2", "a"}, "unknown option \"--jobs2\""},
        {converter, {"--\x1b[2J=1", "a"}, "unknown option \"--\\x1B[2J\""},
        {extractor, {"--png", "a"}, "unknown option \"--png\""},
        {converter, {"a", "-j"}, "option -j needs a value"},
        {converter, {"a", "--output-dir"}, "option --output-dir needs a value"},
        {converter, {"-o", "", "a"}, "option -o needs a folder"},
        {converter, {"-j", "0", "a"}, "option -j needs a number from 1 to 1024, not \"0\""},
        {converter, {"-j1025", "a"}, "option -j needs a number from 1 to 1024, not \"1025\""},
        {converter, {"--jobs=", "a"}, "option --jobs needs a number from 1 to 1024, not \"\""},
        {converter, {"-j", "+2", "a"}, "option -j needs a number from 1 to 1024, not \"+2\""},
        {converter, {"-j", "99999999999999999999", "a"},
         "option -j needs a number from 1 to 1024, not \"99999999999999999999\""},
        {converter, {"--help=me"}, "option --help takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        kit::Options options;
        EXPECT_EQ(kit::parse_command_line(c.program, c.arguments, options), c.wrong);
    }
}

TEST(CommandLineParse, HelpAndVersionNeedNoInput)
{
    kit::Options options;
    EXPECT_EQ(kit::parse_command_line(converter, {"--version"}, options), "");
    EXPECT_TRUE(options.version);
    EXPECT_EQ(kit::parse_command_line(converter, {"-h"}, options), "");
    EXPECT_TRUE(options.help);
    EXPECT_EQ(kit::version_line(converter), std::string("rorerar 1.04 (kit ") + KIT_VERSION + ")");
    EXPECT_EQ(kit::version_line(extractor), std::string("zadero (kit ") + KIT_VERSION + ")");
    // The usage line shows the name the program was called by, not its own name, with the escape
    // byte made visible.
    EXPECT_EQ(kit::usage_text(converter, "bin/ror\x1b"), "banner\nusage: bin/ror\\x1B <input.hg3>\n");
}

TEST(StatusLine, IsCutToFewerColumnsThanTheTerminalHasAtCharacterBoundaries)
{
    struct Case {
        std::string text;
        size_t width;
        std::string shown;
    };
    // At least one column stays free: the 11 columns of "[1/2] a.hg3" need a width of 12, and a
    // width of 11 leaves 10. With two CJK characters, width 4 allows 3 columns, so the second
    // would end at column 4 and is dropped whole; width 5 holds both.
    const Case cases[] = {
        {"[1/2] a.hg3", 80, "[1/2] a.hg3"},
        {"[1/2] a.hg3", 11, "[1/2] a.hg"},
        {"[1/2] a.hg3", 12, "[1/2] a.hg3"},
        {"[1/2] a.hg3", 1, ""},
        {"[1/2] a.hg3", 0, ""},
        // Two-byte characters take a column, CJK ones two.
        {"\xC3\xA9t\xC3\xA9", 3, "\xC3\xA9t"},
        {"\xE7\x94\xBB\xE5\x83\x8F.hg3", 4, "\xE7\x94\xBB"},
        {"\xE7\x94\xBB\xE5\x83\x8F.hg3", 5, "\xE7\x94\xBB\xE5\x83\x8F"},
        // A sequence cut short by the end of the text is kept whole.
        {"ab\xE7\x94", 80, "ab\xE7\x94"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
        size_t columns = 0;
        EXPECT_EQ(kit::fit_to_columns(c.text, c.width, &columns), c.shown);
        // No unsigned count is below 0, so width 0 is checked as width 1, which demands 0 columns.
        EXPECT_LT(columns, std::max<size_t>(c.width, 1));
    }
}

TEST(OutputPrefixes, AreComparedAsPaths)
{
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    // Repeated slashes and "." steps don't change the path, but ".." is kept: if "out" is a
    // symbolic link, "out/../pic" can lie somewhere other than "pic". Outside Windows a backslash
    // is an ordinary character of a name.
    const Case cases[] = {
        {"out/pic", "out//pic", true},
        {"out/pic", "./out/./pic", true},
        {"/out/pic", "//out/pic", true},
        {"/out/pic", "out/pic", false},
        {"out/pic", "out/pic+001", false},
        {"out/../pic", "pic", false},
#ifdef _WIN32
        {"out\\Pic", "OUT/pic", true},
#else
        {"out/Pic", "out/pic", false},
        {"out\\pic", "out/pic", false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " and " + c.b);
        EXPECT_EQ(kit::comparable_prefix(c.a) == kit::comparable_prefix(c.b), c.same);
    }
}

TEST(DiskFull, EndsTheRunForNoSpaceAndQuotaOnly)
{
    EXPECT_TRUE(kit::is_disk_full({kit::Error::write_failed, ENOSPC}));
    // Creating a file can itself run out of space, so a failed open counts as well.
    EXPECT_TRUE(kit::is_disk_full({kit::Error::open_failed, ENOSPC}));
#ifdef EDQUOT
    // Not every platform defines this error number.
    EXPECT_TRUE(kit::is_disk_full({kit::Error::write_failed, EDQUOT}));
#endif
    // EFBIG concerns the size of one file, so other outputs may still succeed.
    EXPECT_FALSE(kit::is_disk_full({kit::Error::write_failed, EFBIG}));
    EXPECT_FALSE(kit::is_disk_full({kit::Error::open_failed, EACCES}));
    // The kind of failure counts along with the error number: ENOSPC on a read doesn't end the
    // run.
    EXPECT_FALSE(kit::is_disk_full({kit::Error::read_failed, ENOSPC}));
}

} // namespace

namespace {

// A thread that converts one input after another keeps its large blocks
// for the next: a later block that fits takes a kept one, and one that
// fits none gives them all back first, so that what is kept stays bounded.
TEST(BlockReuse, KeepsLargeBlocksOnlyWhileStartedAndOnlyWhileTheyFit)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    kit::BlockReuse::start();
    const uint8_t* first = nullptr;
    {
        // The inner scope destroys the buffer, which releases its block for the next allocation to
        // find.
        kit::ByteBuffer big;
        ASSERT_TRUE(big.allocate(3 << 20));
        first = big.data();
        big.data()[(3 << 20) - 1] = 1;
    }
    {
        kit::ByteBuffer smaller;
        ASSERT_TRUE(smaller.allocate(2 << 20));
        // The same address shows that the 3 MiB block was taken again for 2 MiB; the size reported
        // is still the one asked for.
        EXPECT_EQ(smaller.data(), first);
        EXPECT_EQ(smaller.size(), size_t(2) << 20);
        kit::ByteBuffer larger;
        ASSERT_TRUE(larger.allocate(8 << 20));
        // The smaller buffer is still alive and holds the first block, so this one must lie
        // elsewhere.
        EXPECT_NE(larger.data(), first);
        larger.data()[(8 << 20) - 1] = 2;
    }
    kit::BlockReuse::stop();
    // Stopped: nothing is kept, small blocks never were.
    kit::ByteBuffer small;
    ASSERT_TRUE(small.allocate(100));
    // A request for one byte would fit any kept block, so null means that none is left.
    EXPECT_EQ(kit::BlockReuse::take(1), nullptr);
#else
    GTEST_SKIP() << "large blocks are plain heap blocks here";
#endif
}

} // namespace
