/*
 * A thread-local pointer decides where a line goes, so redirecting one thread leaves the lines of
 * the others alone.
 */
#include "common/message_lines.h"

#include <cstdio>

namespace kit {

namespace {

thread_local MessageLines* thread_lines = nullptr;

} // namespace

void print_message_line(const std::string& text)
{
    if (thread_lines) {
        thread_lines->line(text);
        return;
    }
    // Joined first, so that text and newline go out in one write.
    const std::string whole = text + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
}

MessageLines* set_thread_message_lines(MessageLines* lines)
{
    MessageLines* const previous = thread_lines;
    thread_lines = lines;
    return previous;
}

} // namespace kit
