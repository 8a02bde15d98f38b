/*
 * Checks three string helpers: printf-like formatting, taking the stem of a path, and escaping
 * text for a terminal. Tables of inputs and expected results drive most of the checks, with gtest
 * naming a test after each row. The escaping is also tried on all pairs of bytes in several
 * surroundings, where unescape turns the shown text back and the result must equal the input. That
 * round trip proves that no two of the tried texts are shown alike.
 */
#include "base/strings.h"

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

// The value alone identifies a row, so a failure prints it instead of the struct's bytes.
void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.value; }

class FormatStringNumber : public testing::TestWithParam<NumberCase> {};

// The width of "+%03d" is a minimum: short numbers are filled with zeros,
// long ones are not cut.
TEST_P(FormatStringNumber, WidthIsAMinimum)
{
    EXPECT_EQ(format_string("+%03d", GetParam().value), GetParam().expected);
}

// The plus is literal text and not counted in the width, but a minus sign is: -5 fills its three
// places as -05 and gives +-05.
INSTANTIATE_TEST_SUITE_P(Widths, FormatStringNumber,
                         testing::Values(NumberCase{0, "+000"}, NumberCase{7, "+007"}, NumberCase{999, "+999"},
                                         NumberCase{1234, "+1234"}, NumberCase{-5, "+-05"},
                                         NumberCase{2147483647, "+2147483647"}),
                         [](const testing::TestParamInfo<NumberCase>& info) {
                             // Test names may not hold a minus sign, so -5 becomes minus_5.
                             // Negating is defined for the values above; the smallest int would
                             // overflow here.
                             const int value = info.param.value;
                             return (value < 0 ? "minus_" : "") + std::to_string(value < 0 ? -value : value);
                         });

TEST(FormatString, LongStringArgumentComesBackWhole)
{
    std::string name;
    // Builds 700 letters that run through the alphabet, so that a cut or a garbled stretch in the
    // result shows up in the comparison.
    for (int i = 0; name.size() < 700; ++i)
        name += char('a' + i % 26);
    EXPECT_EQ(format_string("+%03d+%s", 3, name.c_str()), "+003+" + name);
}

TEST(FormatString, SeveralArgumentsAndEmptyResult)
{
    EXPECT_EQ(format_string("+x%dy%d", 12, -34), "+x12y-34");
    // A result of length zero is a valid one and must come back as an empty string.
    EXPECT_EQ(format_string("%s", ""), "");
}

struct StemCase {
    const char* path;
    bool drop_directory;
    const char* expected;
};

// The quotes keep the empty path visible in a failure message.
void PrintTo(const StemCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class PathStem : public testing::TestWithParam<StemCase> {};

// "dir/pic.hg3" becomes "3_dir_pic_hg3"; the index keeps names apart.
std::string stem_case_name(const testing::TestParamInfo<StemCase>& info)
{
    // Both dir/pic.hg3 and dir\pic.hg3 turn into dir_pic_hg3, and gtest refuses duplicate names
    // within a suite. The index also gives the empty path a name, 8_ in the first table.
    std::string name = std::to_string(info.index);
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (const char* p = info.param.path; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

TEST_P(PathStem, TakesOffExtensionAndOnRequestDirectory)
{
    const StemCase& c = GetParam();
    EXPECT_EQ(path_stem(c.path, c.drop_directory), c.expected) << "path \"" << c.path << "\"";
}

// The extension is looked for only after the last separator, and a name that is nothing but an
// extension leaves an empty stem: dir/.hg3 gives dir/. A colon does not count as a separator, so
// C: stays in front.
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

// With the directory dropped, a path that ends in a separator has no name left, so dir/ gives an
// empty string. In data.d/pic the dot goes away with its directory, and pic stays whole.
INSTANTIATE_TEST_SUITE_P(DropDirectory, PathStem,
                         testing::Values(StemCase{"dir/pic.hg3", true, "pic"}, StemCase{"dir\\pic.hg3", true, "pic"},
                                         StemCase{"a/b\\c.d", true, "c"}, StemCase{"dir/", true, ""},
                                         StemCase{"pic.hg3", true, "pic"}, StemCase{"data.d/pic", true, "pic"},
                                         StemCase{"dir/.hg3", true, ""}, StemCase{"", true, ""}),
                         stem_case_name);

struct EscapeCase {
    const char* name;
    // A std::string, so that a row can hold a zero byte through the s suffix.
    std::string text;
    std::string expected;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class EscapeForTerminal : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeForTerminal, EscapesEveryByteThatCouldDriveATerminalOrHideAnEscape)
{
    EXPECT_EQ(escape_for_terminal(GetParam().text), GetParam().expected);
}

using namespace std::string_literals;

// The UTF-8 rows sit on both sides of the limits: ED 9F BF is U+D7FF and stays, while ED A0 80
// would be the surrogate U+D800 and is escaped; F4 8F BF BF is U+10FFFF and stays, while F4 90 80
// 80 would lie past it. In the Shift-JIS row the last byte before the dot is 47, plain ASCII, so
// it shows as G. Literals such as the one before 2J are split because 2 is a hex digit and would
// join the escape.
INSTANTIATE_TEST_SUITE_P(
    Bytes, EscapeForTerminal,
    testing::Values(
        // Printable ASCII from space to tilde passes unchanged.
        EscapeCase{"plain_name", "title 01.ogg", "title 01.ogg"}, EscapeCase{"space_and_tilde", " ~", " ~"},
        EscapeCase{"empty", "", ""},
        // C0 controls and DEL.
        EscapeCase{"nul", "a\0b"s, "a\\x00b"}, EscapeCase{"soh", "\x01", "\\x01"},
        EscapeCase{"newline", "line\n", "line\\x0A"}, EscapeCase{"cr_tab", "\r\t", "\\x0D\\x09"},
        EscapeCase{"terminal_sequence", "\x1b[2J", "\\x1B[2J"}, EscapeCase{"unit_separator", "\x1f", "\\x1F"},
        EscapeCase{"del", "\x7f", "\\x7F"},
        // C1 controls as raw bytes (0x9B is CSI) and in UTF-8, byte by byte.
        EscapeCase{"raw_c1_first_and_last", "\x80\x9f", "\\x80\\x9F"},
        EscapeCase{"raw_csi", "a\x9b" "2J", "a\\x9B2J"},
        EscapeCase{"utf8_c1_first", "\xc2\x80", "\\xC2\\x80"}, EscapeCase{"utf8_csi", "\xc2\x9b" "2J", "\\xC2\\x9B2J"},
        EscapeCase{"utf8_c1_last", "\xc2\x9f", "\\xC2\\x9F"},
        // Valid UTF-8 of printable characters, of every length, stays.
        EscapeCase{"utf8_after_c1", "\xc2\xa0", "\xc2\xa0"}, EscapeCase{"utf8_two_bytes", "caf\xc3\xa9", "caf\xc3\xa9"},
        EscapeCase{"japanese", "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0/\xe7\xab\x8b\xe3\x81\xa1\xe7\xb5\xb5.hg3",
                   "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0/\xe7\xab\x8b\xe3\x81\xa1\xe7\xb5\xb5.hg3"},
        EscapeCase{"before_surrogates", "\xed\x9f\xbf", "\xed\x9f\xbf"},
        EscapeCase{"emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        EscapeCase{"last_code_point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        // Bytes that are not UTF-8, each on its own.
        EscapeCase{"shift_jis", "\x97\xa7\x82\xbf\x8a\x47.hg3", "\\x97\\xA7\\x82\\xBF\\x8AG.hg3"},
        EscapeCase{"latin1", "caf\xe9", "caf\\xE9"}, EscapeCase{"ff_fe", "\xff\xfe", "\\xFF\\xFE"},
        EscapeCase{"lone_continuation", "\xa0", "\\xA0"},
        EscapeCase{"overlong_two_bytes", "\xc0\xaf\xc1\xbf", "\\xC0\\xAF\\xC1\\xBF"},
        EscapeCase{"overlong_three_bytes", "\xe0\x9f\xbf", "\\xE0\\x9F\\xBF"},
        EscapeCase{"overlong_four_bytes", "\xf0\x8f\xbf\xbf", "\\xF0\\x8F\\xBF\\xBF"},
        EscapeCase{"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        EscapeCase{"past_last_code_point", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        EscapeCase{"lead_f5", "\xf5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
        EscapeCase{"cut_at_the_end", "\xe7\xab", "\\xE7\\xAB"},
        EscapeCase{"cut_before_ascii", "\xe7\xab.hg3", "\\xE7\\xAB.hg3"},
        EscapeCase{"cut_before_a_valid_one", "\xe7\xc3\xa9", "\\xE7\xc3\xa9"},
        // A backslash only before "x", where it could pass for an escape.
        EscapeCase{"backslash", "D:\\game\\ev01.hg3", "D:\\game\\ev01.hg3"},
        EscapeCase{"backslash_x", "lit\\x1B", "lit\\x5Cx1B"},
        EscapeCase{"backslash_upper_x", "lit\\X1B", "lit\\X1B"},
        EscapeCase{"backslashes_before_x", "a\\\\x", "a\\\\x5Cx"},
        EscapeCase{"backslash_at_the_end", "dir\\", "dir\\"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// Turns every "\xHH" back into its byte.
std::string unescape(const std::string& shown)
{
    std::string text;
    for (size_t at = 0; at < shown.size(); ++at) {
        // The length test makes sure that two digits follow. An escaped backslash is not read
        // twice: lit\x5Cx1B gives lit, then a backslash, then x1B copied as it stands.
        if (shown.compare(at, 2, "\\x") == 0 && at + 4 <= shown.size()) {
            text += char(std::stoi(shown.substr(at + 2, 2), nullptr, 16));
            // Three here and one from the loop step over the four characters of an escape.
            at += 3;
        } else {
            text += shown[at];
        }
    }
    return text;
}

// Every string of up to two bytes, and each of them before and after the
// lead of a longer sequence: what is shown holds no control, C1 control or
// byte outside UTF-8, and gives back the very bytes it shows, so that two
// names never print alike.
TEST(EscapeForTerminal, EveryShortStringShowsSafelyAndUnambiguously)
{
    // E7 opens a three-byte sequence and E7 AB lacks only its last byte, so the tried bytes may
    // complete or break a character: E7 AB followed by 8B is a whole one. The backslash and the x
    // cover a backslash that meets an x across the border, on either side.
    const std::string surroundings[] = {"", "\xe7", "\xe7\xab", "\\", "x"};
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            for (const std::string& around : surroundings) {
                // Appending as char keeps a zero byte in the text, so 0 is tried like the other
                // values.
                const std::string text = around + char(first) + char(second) + around;
                const std::string shown = escape_for_terminal(text);
                // ASSERT ends the test at the first mismatch; with over 300,000 texts, going on
                // could flood the output.
                ASSERT_EQ(unescape(shown), text) << shown;
                for (size_t at = 0; at < shown.size(); ++at) {
                    // Where char is signed, bytes from 0x80 up would be negative and fail the
                    // comparison with 0x20.
                    const unsigned char byte = static_cast<unsigned char>(shown[at]);
                    ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << shown;
                    // C2 followed by 80 to 9F encodes a C1 control, while from A0 on the character
                    // is printable. C2 can't be a continuation byte, so it stands here as a lead.
                    // Were it the last byte, at + 1 would read the string's terminating zero, and
                    // the check would fail as it should.
                    if (byte == 0xC2) {
                        ASSERT_GE(static_cast<unsigned char>(shown[at + 1]), 0xA0) << shown;
                    }
                }
            }
        }
    }
}

} // namespace
