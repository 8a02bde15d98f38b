// What the programs' edges ask of the operating system beyond files: the
// signal of the file size limit and the console window on Windows.
#pragma once

namespace kit {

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
