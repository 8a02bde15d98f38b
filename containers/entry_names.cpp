#include "containers/entry_names.h"

#include <algorithm>
#include <cstring>

#include "base/strings.h"
#include "base/utf16.h"

namespace kit {

std::string zt_output_path(const std::string& prefix, int32_t entry_index, const std::string& entry_name)
{
#ifdef _WIN32
    // Paths are UTF-8 inside the kit. A stored name that is not UTF-8 is in
    // the code page of the Windows that wrote it, Shift-JIS for Japanese
    // games: it names the file as the system's ANSI code page reads it,
    // before its separators go (a Shift-JIS character may end in 0x5C).
    std::string component = is_utf8(entry_name) ? entry_name : utf8_of_ansi(entry_name);
#else
    std::string component = entry_name;
#endif
    std::replace(component.begin(), component.end(), '/', '_');
    std::replace(component.begin(), component.end(), '\\', '_');
#ifdef _WIN32
    // Windows refuses these in a file name, and a colon would name a hidden
    // stream of another file instead: the entry would be lost or hidden.
    for (char& c : component) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::strchr("<>:\"|?*", c) != nullptr)
            c = '_';
    }
#endif
    return prefix + format_string("+%03d+%s", entry_index, component.c_str());
}

} // namespace kit
