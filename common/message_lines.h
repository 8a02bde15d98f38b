// Where the programs' message lines go. Every line passes through
// print_message_line; by default it is written to the standard error
// stream at once, but a run of several inputs at once gathers each
// input's lines on the input's own thread and prints them together when
// the input ends, so that the lines of two inputs never mix.
#pragma once

#include <string>

namespace kit {

class MessageLines {
public:
    virtual ~MessageLines() = default;
    // One whole line, without its newline.
    virtual void line(const std::string& text) = 0;
};

// Hands the line to this thread's MessageLines, or writes it with its
// newline to the standard error stream when the thread has none.
void print_message_line(const std::string& text);

// Sets this thread's MessageLines (null: the standard error stream);
// returns the one it replaces.
MessageLines* set_thread_message_lines(MessageLines* lines);

} // namespace kit
