/*
 * Checks three string helpers, mostly through tables of cases: printf-style formatting, cutting a
 * path down to its stem, and escaping bytes before text goes to a terminal. Each table is a struct
 * of inputs and the expected result, which googletest feeds one row at a time to a parameterized
 * test. A name generator turns each row into a test name, so the names must stay unique within
 * their instantiation and hold only letters, digits and underscores. The cases share no state and
 * can run in any order.
 */
#include "common/strings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

using kit::escape_for_terminal;
using kit::format_string;
using kit::path_stem;

struct NumberCase {
    int value;
    const char* expected;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; without it a failure would show the struct's raw bytes.
void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.value; }

class FormatStringNumber : public testing::TestWithParam<NumberCase> {};

// The width of "+%03d" is a minimum: short numbers are filled with zeros,
// long ones are not cut.
TEST_P(FormatStringNumber, WidthIsAMinimum)
{
    // The minus sign counts towards the width of 3, so -5 gives "-05" after the plus, while 1234
    // already exceeds the width and keeps its four digits.
    EXPECT_EQ(format_string("+%03d", GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Widths, FormatStringNumber,
                         testing::Values(NumberCase{0, "+000"}, NumberCase{7, "+007"}, NumberCase{999, "+999"},
                                         NumberCase{1234, "+1234"}, NumberCase{-5, "+-05"},
                                         NumberCase{2147483647, "+2147483647"}),
                         [](const testing::TestParamInfo<NumberCase>& info) {
                             const int value = info.param.value;
                             // A minus sign is not allowed in a test name, so -5 becomes
                             // "minus_5". Negating INT_MIN would overflow, so that value cannot be
                             // a case here.
                             return (value < 0 ? "minus_" : "") + std::to_string(value < 0 ? -value : value);
                         });

TEST(FormatString, LongStringArgumentComesBackWhole)
{
    std::string name;
    // The letters cycle through the alphabet up to 700 characters, ending in 'x', so a lost or
    // shifted piece changes the text. With "+003+" in front the result is 705 characters long.
    for (int i = 0; name.size() < 700; ++i)
        name += char('a' + i % 26);
    EXPECT_EQ(format_string("+%03d+%s", 3, name.c_str()), "+003+" + name);
}

TEST(FormatString, SeveralArgumentsAndEmptyResult)
{
    EXPECT_EQ(format_string("+x%dy%d", 12, -34), "+x12y-34");
    EXPECT_EQ(format_string("%s", ""), "");
}

struct StemCase {
    const char* path;
    bool drop_directory;
    const char* expected;
};

// The quotes keep an empty path visible in the output.
void PrintTo(const StemCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class PathStem : public testing::TestWithParam<StemCase> {};

// "dir/pic.hg3" becomes "3_dir_pic_hg3"; the index keeps names apart.
std::string stem_case_name(const testing::TestParamInfo<StemCase>& info)
{
    std::string name = std::to_string(info.index);
    // The cast matters for bytes of 0x80 and above: where char is signed they would reach isalnum
    // as negative values, which is undefined. An empty path adds nothing, leaving the index alone
    // as the name.
    for (const char* p = info.param.path; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

TEST_P(PathStem, TakesOffExtensionAndOnRequestDirectory)
{
    const StemCase& c = GetParam();
    EXPECT_EQ(path_stem(c.path, c.drop_directory), c.expected) << "path \"" << c.path << "\"";
}

// A leading dot counts as the start of an extension too, so ".hg3" leaves an empty stem and
// "dir/.hg3" leaves just "dir/".
INSTANTIATE_TEST_SUITE_P(KeepDirectory, PathStem,
                         testing::Values(StemCase{"dir/pic.hg3", false, "dir/pic"},
                                         StemCase{"dir\\pic.hg3", false, "dir\\pic"},
                                         // The later of the two separators counts, in either order.
                                         StemCase{"a/b\\c.d", false, "a/b\\c"}, StemCase{"a\\b/c.d", false, "a\\b/c"},
                                         // Only the last extension goes.
                                         StemCase{"pic.tar.gz", false, "pic.tar"},
                                         // A dot in a directory name cuts nothing.
                                         StemCase{"data.d/pic", false, "data.d/pic"},
                                         StemCase{"data.d\\pic", false, "data.d\\pic"},
                                         StemCase{"pic", false, "pic"}, StemCase{"", false, ""},
                                         StemCase{"dir/.hg3", false, "dir/"}, StemCase{".hg3", false, ""},
                                         StemCase{"C:pic.hg3", false, "C:pic"}),
                         stem_case_name);

// In "a/b\c.d" everything up to the backslash goes, then ".d", leaving "c". A path that ends in
// its separator has no file name, so its stem is empty.
INSTANTIATE_TEST_SUITE_P(DropDirectory, PathStem,
                         testing::Values(StemCase{"dir/pic.hg3", true, "pic"}, StemCase{"dir\\pic.hg3", true, "pic"},
                                         StemCase{"a/b\\c.d", true, "c"}, StemCase{"dir/", true, ""},
                                         StemCase{"pic.hg3", true, "pic"}, StemCase{"data.d/pic", true, "pic"},
                                         StemCase{"dir/.hg3", true, ""}, StemCase{"", true, ""}),
                         stem_case_name);

// The texts are std::string and not C strings because one case holds a NUL byte, which would end a
// C string early.
struct EscapeCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class EscapeForTerminal : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeForTerminal, EscapesControlBytesDelAndBackslashOnly)
{
    EXPECT_EQ(escape_for_terminal(GetParam().text), GetParam().expected);
}

using namespace std::string_literals;

// An escaped byte becomes four characters, a backslash, an x and two uppercase hex digits: 0x1B
// gives "\x1B". The cases sit on both sides of each boundary: 0x1F is escaped and 0x20 is not,
// 0x7F is escaped while 0x7E and 0x80 are not. The s suffix on the NUL case keeps all three bytes
// of the literal.
INSTANTIATE_TEST_SUITE_P(
    Bytes, EscapeForTerminal,
    testing::Values(
        // Printable ASCII from space to tilde passes unchanged.
        EscapeCase{"plain_name", "title 01.ogg", "title 01.ogg"}, EscapeCase{"space_and_tilde", " ~", " ~"},
        EscapeCase{"empty", "", ""},
        // Bytes of 0x80 and above are left for the terminal's encoding.
        EscapeCase{"high_bytes", "\x80\xff", "\x80\xff"}, EscapeCase{"utf8", "caf\xc3\xa9", "caf\xc3\xa9"},
        EscapeCase{"nul", "a\0b"s, "a\\x00b"}, EscapeCase{"soh", "\x01", "\\x01"},
        EscapeCase{"newline", "line\n", "line\\x0A"}, EscapeCase{"cr_tab", "\r\t", "\\x0D\\x09"},
        EscapeCase{"terminal_sequence", "\x1b[2J", "\\x1B[2J"}, EscapeCase{"unit_separator", "\x1f", "\\x1F"},
        EscapeCase{"del", "\x7f", "\\x7F"},
        // Backslashes separate the folders of Windows paths.
        EscapeCase{"backslash", "dir\\pic", "dir\\pic"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

} // namespace
