/*
 * Converts text between UTF-8 and UTF-16, and checks UTF-8. utf8_sequence_length is the one judge
 * of validity: is_utf8 and utf16_of both step through the text by the length it returns, and treat
 * 0 as a bad byte. utf8_of goes the other way, joining surrogate pairs before append_utf8 writes
 * the bytes. utf16_of accepts one form beyond strict UTF-8, the three-byte lone surrogate, so that
 * what utf8_of wrote for such a unit can be read back. The Windows functions build on these two
 * conversions.
 */
#include "base/utf16.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kit {

namespace {

// Reads past the end as 0, which is no continuation byte, so a sequence cut off by the end of the
// text fails the range checks without a separate length test.
unsigned byte_at(const std::string& text, size_t at)
{
    return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u;
}

// Picks the shortest form by value and does not refuse surrogates, which take the three-byte
// branch. U+3042 gives E3 81 82: 3 from the top bits, then 1 and 2 from two groups of six.
void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += char(code_point);
    } else if (code_point < 0x800) {
        out += char(0xC0 | (code_point >> 6));
        out += char(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += char(0xE0 | (code_point >> 12));
        out += char(0x80 | ((code_point >> 6) & 0x3F));
        out += char(0x80 | (code_point & 0x3F));
    } else {
        out += char(0xF0 | (code_point >> 18));
        out += char(0x80 | ((code_point >> 12) & 0x3F));
        out += char(0x80 | ((code_point >> 6) & 0x3F));
        out += char(0x80 | (code_point & 0x3F));
    }
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

size_t utf8_sequence_length(const std::string& text, size_t at)
{
    const unsigned lead = byte_at(text, at);
    // byte_at gives 0 both for a stored NUL and past the end; only the size tells them apart, as 1
    // or 0.
    if (lead < 0x80)
        return at < text.size() ? 1 : 0;
    // The lead tells the length; the range of the second byte narrows for
    // the leads that would begin overlong forms (C0, C1, E0 80-9F, F0
    // 80-8F), surrogates (ED A0-BF) or code points past U+10FFFF (F4 90-,
    // F5-FF).
    size_t length = 0;
    // These bounds apply to the second byte only; later bytes always take the full 80 to BF.
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead == 0xE0)
        length = 3, low = 0xA0;
    else if (lead == 0xED)
        length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF)
        length = 3;
    else if (lead == 0xF0)
        length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3)
        length = 4;
    else if (lead == 0xF4)
        length = 4, high = 0x8F;
    else
        return 0;
    if (byte_at(text, at + 1) < low || byte_at(text, at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte_at(text, at + i) < 0x80 || byte_at(text, at + i) > 0xBF)
            return 0;
    return length;
}

// Empty text is valid. A lone surrogate's three bytes are not, although utf16_of reads them.
bool is_utf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8_sequence_length(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string utf8_of(const char16_t* text, size_t length)
{
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < length && is_low_surrogate(text[i + 1])) {
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200,
            // which is U+1F600.
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            append_utf8(out, unit); // a lone surrogate too, as its three bytes
        }
    }
    return out;
}

std::string utf8_of(const std::u16string& text) { return utf8_of(text.data(), text.size()); }

std::u16string utf16_of(const std::string& text)
{
    std::u16string out;
    // Enough for any input, since no sequence yields more units than it has bytes: four bytes give
    // two units, a bad byte one.
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t length = utf8_sequence_length(text, at);
        const unsigned lead = byte_at(text, at);
        // A lone surrogate as utf8_of writes it: ED A0-BF 80-BF.
        if (length == 0 && lead == 0xED && byte_at(text, at + 1) >= 0xA0 && byte_at(text, at + 1) <= 0xBF &&
            byte_at(text, at + 2) >= 0x80 && byte_at(text, at + 2) <= 0xBF)
            length = 3;
        if (length == 0) {
            out += u'\uFFFD';
            // Only one byte is passed over, so the next is judged afresh: a cut-off E3 81 at the
            // end gives two U+FFFD.
            ++at;
            continue;
        }
        // The mask drops the lead's length bits, leaving five, four or three payload bits for
        // lengths 2, 3 and 4; E3 & 0x0F is 3.
        char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i)
            code_point = (code_point << 6) | (byte_at(text, at + i) & 0x3F);
        if (code_point >= 0x10000) {
            // The reverse of the joining in utf8_of: U+1F600 less 0x10000 is 0xF600, whose upper
            // ten bits give D83D and lower ten DE00.
            out += char16_t(0xD800 + ((code_point - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        } else {
            out += char16_t(code_point);
        }
        at += length;
    }
    return out;
}

#ifdef _WIN32
std::wstring wide_of(const std::string& text)
{
    const std::u16string units = utf16_of(text);
    return std::wstring(units.begin(), units.end());
}

std::string utf8_of_ansi(const std::string& text)
{
    // MultiByteToWideChar fails on a length of 0, so empty text is answered here.
    if (text.empty())
        return {};
    // With no output buffer the call only counts the units. The explicit input length keeps a
    // terminating NUL out of the count. If the conversion fails, the text is returned unchanged.
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0)
        return text;
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), length);
    // The cast relies on the 16-bit wchar_t of Windows.
    return utf8_of(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
}
#endif

} // namespace kit
