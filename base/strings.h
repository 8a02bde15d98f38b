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

// Whether c separates the folders of a path on this system: "/", and on
// Windows "\" too.
inline bool is_path_separator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The path without its extension, and without its directory when
// drop_directory is set. Both "/" and "\" separate components, whichever
// comes last; a dot before the last separator belongs to a directory name
// and cuts nothing.
std::string path_stem(const std::string& path, bool drop_directory);

// A path or stored name made safe to print, so that a hostile name can
// neither split a message nor drive a terminal: the C0 controls, DEL, the C1
// controls (raw, as 0x9B is CSI for many terminals, or in UTF-8, C2 80 to
// C2 9F) and every byte that is not part of valid UTF-8 become "\xHH", byte
// by byte. A backslash becomes "\x5C" only before an "x", so that an escape
// is never mistaken for a name that holds one; elsewhere it stays, as it
// separates the folders of Windows paths. Valid UTF-8 of printable
// characters (Japanese names) stays as it is.
std::string escape_for_terminal(const std::string& text);

// escape_for_terminal, and the bidirectional format characters (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) as "\xHH" of their
// UTF-8 bytes too, so that a name shown among others cannot turn them
// around: for names on a page, where the text's direction applies.
std::string escape_for_display(const std::string& text);

} // namespace kit
