// Formatted strings and path stems.
#pragma once

#include <string>

namespace kit {

// printf into a string of exactly the formatted length, however long.
std::string format_string(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The path without its extension, and without its directory when
// drop_directory is set. Both "/" and "\" separate components, whichever
// comes last; a dot before the last separator belongs to a directory name
// and cuts nothing.
std::string path_stem(const std::string& path, bool drop_directory);

// A stored name made safe to print: control bytes and DEL become "\xHH",
// so that a hostile name cannot drive a terminal. Backslashes stay as they
// are: they separate the folders of Windows paths.
std::string escape_for_terminal(const std::string& text);

} // namespace kit
