#include "common/strings.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kit {

std::string format_string(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list second_pass;
    va_copy(second_pass, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);

    std::string result;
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
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            out += format_string("\\x%02X", byte);
        else
            out += c;
    }
    return out;
}

} // namespace kit
