// What the programs' edges ask of the operating system beyond files: the
// arguments and the console window on Windows, the signal of the file size
// limit.
#pragma once

#include <string>
#include <vector>

namespace kit {

#ifdef _WIN32
// The arguments that Windows hands to wmain in UTF-16, as the UTF-8 that
// paths are inside the kit, for the programs' run routines.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, wchar_t** argv);
    int argc() const { return int(strings_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};
#endif

// A write past the file size limit (ulimit -f) then fails with EFBIG, as on
// a full disk, instead of killing the process with SIGXFSZ. Nothing on
// Windows, which has no such signal.
void ignore_file_size_signal();

// Whether a program that ends should hold its console window open: only
// when the console is its own, as for a file dropped onto it in Explorer
// (console_process_count 1: no shell or script shares it), and it reported
// something that would otherwise vanish with the window.
bool should_wait_for_enter(unsigned long console_process_count, bool reported);

// Ends a program's run with its exit status, which is not 0 exactly when
// something was reported. On Windows, where should_wait_for_enter says so,
// it first asks "Press Enter to close this window." on the standard error
// stream and waits for the line. Returns status.
int end_run(int status);

} // namespace kit
