#include "base/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kit::is_utf8;
using kit::utf16_of;
using kit::utf8_of;

// Names as Windows gives them in UTF-16 and as the kit holds them in UTF-8,
// in both directions: ASCII, Japanese, a character of two UTF-16 units.
TEST(Utf16, NamesConvertBothWays)
{
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"D:\\game\\ev01.hg3", "D:\\game\\ev01.hg3"},
        {u"caf\u00e9", "caf\xc3\xa9"},
        {u"\u30b2\u30fc\u30e0/\u7acb\u3061\u7d75.hg3",
         "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0/\xe7\xab\x8b\xe3\x81\xa1\xe7\xb5\xb5.hg3"},
        {u"\U0001F600.hg3", "\xf0\x9f\x98\x80.hg3"},
        {u"\uffff\U0010FFFF", "\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8_of(c.utf16), c.utf8);
        EXPECT_EQ(utf16_of(c.utf8), c.utf16);
        EXPECT_TRUE(is_utf8(c.utf8));
    }
}

// Windows allows a surrogate without its partner in a name: it comes through
// UTF-8 as the three bytes that would encode it, which are not valid UTF-8
// (messages escape them), and goes back to the same unit.
TEST(Utf16, LoneSurrogatesComeBackUnchanged)
{
    const std::u16string names[] = {std::u16string(1, char16_t(0xD83D)) + u".hg3",
                                    u"a" + std::u16string(1, char16_t(0xDE00)),
                                    std::u16string{char16_t(0xDE00), char16_t(0xD83D)}};
    for (const std::u16string& name : names) {
        const std::string utf8 = utf8_of(name);
        EXPECT_FALSE(is_utf8(utf8));
        EXPECT_EQ(utf16_of(utf8), name);
    }
    EXPECT_EQ(utf8_of(std::u16string(1, char16_t(0xD83D))), "\xed\xa0\xbd");
}

// A byte that begins no sequence, as in a name of another encoding, is
// U+FFFD; is_utf8 tells such names apart.
TEST(Utf16, BytesOutsideUtf8BecomeReplacementCharacters)
{
    EXPECT_EQ(utf16_of("caf\xe9"), u"caf\uFFFD");
    EXPECT_EQ(utf16_of("\x97\xa7"), u"\uFFFD\uFFFD");
    EXPECT_EQ(utf16_of("\xe7\xab"), u"\uFFFD\uFFFD");
    EXPECT_EQ(utf16_of("\xc0\xaf"), u"\uFFFD\uFFFD");
    for (const char* text : {"caf\xe9", "\x97\xa7\x82\xbf", "\xe7\xab", "\xc0\xaf", "\xf4\x90\x80\x80", "\xff"})
        EXPECT_FALSE(is_utf8(text)) << text;
}

} // namespace
