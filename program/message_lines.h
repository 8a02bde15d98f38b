// Where the programs' message lines go. Every line passes through
// print_line (program/stderr_reporter.h): written to the standard error
// stream at once, unless the thread has MessageLines of its own. A run of
// several inputs at once gathers each input's lines on the input's thread
// and prints them together when the input ends, so that the lines of two
// inputs never mix.
#pragma once

#include <string>

namespace kit {

class MessageLines {
public:
    virtual ~MessageLines() = default;
    // One whole line, without its newline.
    virtual void line(const std::string& text) = 0;
};

// Sets this thread's MessageLines (null: the standard error stream);
// returns the one it replaces.
MessageLines* set_thread_message_lines(MessageLines* lines);

// Hands the line to this thread's MessageLines; false when it has none.
bool to_thread_message_lines(const std::string& text);

// Writes text as it is to the standard error stream: on a Windows console
// as UTF-16 (WriteConsoleW), so that names outside the console's code page
// show as they are, and elsewhere as the UTF-8 bytes it is.
void write_error_stream(const std::string& text);

} // namespace kit
