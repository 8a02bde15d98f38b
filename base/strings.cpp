/*
 * Builds message text and cuts path names for the rest of the kit. The two escaping functions form
 * a chain: escape_for_display first runs escape_for_terminal, which leaves only printable ASCII
 * and valid UTF-8, and then escapes the direction-changing characters that remain. Both walk by
 * byte index and rely on utf8_sequence_length to tell where a character ends. No state is kept
 * between calls.
 */
#include "base/strings.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "base/utf16.h"

namespace kit {

std::string format_string(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list second_pass;
    va_copy(second_pass, args);
    // Measuring uses up args, so the writing pass needs its own copy. A negative length, which
    // reports a formatting error, leaves the result empty, as a length of 0 does.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);

    std::string result;
    if (length > 0) {
        // One byte more than the text, for the terminating NUL that vsnprintf writes; assign
        // leaves it out.
        std::vector<char> buffer(size_t(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, second_pass);
        result.assign(buffer.data(), size_t(length));
    }
    va_end(second_pass);
    return result;
}

std::string path_stem(const std::string& path, bool drop_directory)
{
    std::string stem = path;
    const size_t separator = stem.find_last_of("/\\");
    const size_t dot = stem.find_last_of('.');
    // "a.b/c" has its last dot at 1 and its separator at 3, so nothing is cut, while "a/b.c"
    // becomes "a/b".
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
        stem.erase(dot);
    if (drop_directory) {
        const size_t last = stem.find_last_of("/\\");
        if (last != std::string::npos)
            stem.erase(0, last + 1);
    }
    return stem;
}

std::string escape_for_terminal(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        const bool escaped_backslash = byte == '\\' && at + 1 < text.size() && text[at + 1] == 'x';
        if (byte >= 0x20 && byte < 0x7F && !escaped_backslash) {
            out += char(byte);
            ++at;
            continue;
        }
        // A C1 control in UTF-8 (U+0080 to U+009F, C2 80 to C2 9F) is
        // escaped like a raw one.
        const size_t length = byte >= 0x80 ? utf8_sequence_length(text, at) : 0;
        // A length of 2 already proves that the byte at at + 1 exists.
        const bool c1_control = byte == 0xC2 && length == 2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (length != 0 && !c1_control) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 15];
        ++at;
    }
    return out;
}

std::string escape_for_display(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    // Escaping comes first, so the backslashes added below are not escaped a second time.
    const std::string escaped = escape_for_terminal(text);
    std::string out;
    out.reserve(escaped.size());
    for (size_t at = 0; at < escaped.size();) {
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(escaped[at + i]); };
        size_t length = 0;
        if (byte(0) == 0xD8 && at + 1 < escaped.size() && byte(1) == 0x9C)
            length = 2;
        else if (byte(0) == 0xE2 && at + 2 < escaped.size() &&
                 ((byte(1) == 0x80 && (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE))) ||
                  (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9)))
            length = 3;
        if (length == 0) {
            // Copying single bytes is enough: in valid UTF-8, D8 and E2 occur only as leads, so no
            // match can start inside a character.
            out += escaped[at++];
            continue;
        }
        for (size_t i = 0; i < length; ++i) {
            out += "\\x";
            out += hex[byte(i) >> 4];
            out += hex[byte(i) & 15];
        }
        at += length;
    }
    return out;
}

} // namespace kit
