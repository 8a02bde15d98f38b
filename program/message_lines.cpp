/*
 * Keeps for each thread an optional receiver of its message lines, a borrowed pointer that the
 * setter swaps, and writes text to standard error, through the console API where Windows has a
 * console there.
 */
#include "program/message_lines.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include "base/utf16.h"
#endif

namespace kit {

namespace {

thread_local MessageLines* thread_lines = nullptr;

} // namespace

MessageLines* set_thread_message_lines(MessageLines* lines)
{
    MessageLines* const previous = thread_lines;
    thread_lines = lines;
    return previous;
}

bool to_thread_message_lines(const std::string& text)
{
    if (!thread_lines)
        return false;
    thread_lines->line(text);
    return true;
}

void write_error_stream(const std::string& text)
{
    if (text.empty())
        return;
#ifdef _WIN32
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        const std::wstring wide = wide_of(text);
        DWORD written;
        // What stdio still buffers must come out first, since WriteConsoleW bypasses that buffer
        // and would overtake it.
        std::fflush(stderr);
        if (WriteConsoleW(console, wide.data(), DWORD(wide.size()), &written, nullptr))
            return;
    }
#endif
    std::fwrite(text.data(), 1, text.size(), stderr);
}

} // namespace kit
