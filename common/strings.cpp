#include "common/strings.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kit {

std::string format_string(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs a copy taken before it.
    va_list second_pass;
    va_copy(second_pass, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);

    std::string result;
    // A format error gives a negative length and, like an empty text, returns an empty string.
    if (length > 0) {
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
    // "a.b/c" keeps its dot, "a/b.tar.gz" loses only ".gz", and "a/.b" becomes "a/".
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
        stem.erase(dot);
    if (drop_directory) {
        const size_t last = stem.find_last_of("/\\");
        if (last != std::string::npos)
            stem.erase(0, last + 1);
    }
    return stem;
}

namespace {

// The length of the valid UTF-8 sequence at text[at], or 0 when the byte
// there does not start one. Valid: the shortest form of a code point up to
// U+10FFFF that is not a surrogate (RFC 3629). A C1 control, U+0080 to
// U+009F, counts as not valid, so that it is escaped like a raw one.
size_t printable_utf8_length(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(at);
    // The range of the second byte narrows for the leads of overlong forms,
    // surrogates and code points past U+10FFFF.
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF;
    if (lead == 0xC2)
        length = 2, low = 0xA0; // C2 80 to C2 9F are the C1 controls
    else if (lead >= 0xC3 && lead <= 0xDF)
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
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

} // namespace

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
        if (const size_t length = byte >= 0x80 ? printable_utf8_length(text, at) : 0) {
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

} // namespace kit
