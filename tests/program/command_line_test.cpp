// The reading of the command line: the options in every form, what is
// wrong with a command line, --help, --version and the usage line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "program/command_line.h"

namespace {

// The first six members are filled by position, so their order here has to follow kit::Program's;
// edition and takes_png are set by name. A null edition stands for a program without one, and
// version_line then prints only the name and the kit's version.
kit::Program program(const char* name, const char* operands, const char* edition, bool takes_png)
{
    kit::Program program{"banner\n", name, operands, {}, {}, "folders\n"};
    program.edition = edition;
    program.takes_png = takes_png;
    return program;
}

// These two differ in what the cases below turn on: this one accepts --png and has an edition, the
// other refuses --png and has none.
const kit::Program converter = program("rorerar", "<input.hg3>", "1.04", true);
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
    // "-qj4" is read as -q followed by -j with the value 4, and "-qj" takes its value from the
    // next argument. An option that needs a value takes the next argument even when it starts with
    // a dash, so "--output-dir", "-q" names a folder and quiet stays false. After the first "--"
    // everything is an input, a second "--" included.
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
        // A new Options for each case, so that a value set by an earlier command line cannot
        // satisfy this one. An empty string from the parser means success.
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
    // The message names the option as it was typed, -j or --jobs, and for "-qx" only the letter
    // that failed. "--jobs=" has a value, the empty one, so it fails the range and not the check
    // for a missing value. The twenty nines exceed 64 bits and must be refused, not wrapped into
    // the range.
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
    // Both parses fill the same Options, so each check looks only at the flag its own command line
    // sets.
    kit::Options options;
    EXPECT_EQ(kit::parse_command_line(converter, {"--version"}, options), "");
    EXPECT_TRUE(options.version);
    EXPECT_EQ(kit::parse_command_line(converter, {"-h"}, options), "");
    EXPECT_TRUE(options.help);
    EXPECT_EQ(kit::version_line(converter), std::string("rorerar 1.04 (kit ") + KIT_VERSION + ")");
    EXPECT_EQ(kit::version_line(extractor), std::string("zadero (kit ") + KIT_VERSION + ")");
    // The usage line shows the name the program was called by, not the one in kit::Program, with
    // control bytes escaped.
    EXPECT_EQ(kit::usage_text(converter, "bin/ror\x1b"), "banner\nusage: bin/ror\\x1B <input.hg3>\n");
}

} // namespace
