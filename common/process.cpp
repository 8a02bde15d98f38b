/*
 * Wraps two platform matters: a signal ignored for the whole process, and a pause before a Windows
 * console closes.
 */
#include "common/process.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace kit {

void ignore_file_size_signal()
{
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool should_wait_for_enter(unsigned long console_process_count, bool reported)
{
    return reported && console_process_count == 1;
}

int end_run(int status)
{
#ifdef _WIN32
    // 0 when the process has no console at all.
    DWORD processes[2];
    // Two slots are enough: for a longer list the call returns the full count, which is still not
    // 1.
    if (should_wait_for_enter(GetConsoleProcessList(processes, 2), status != 0)) {
        std::fputs("Press Enter to close this window.\n", stderr);
        // End of input also ends the wait.
        for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
        }
    }
#endif
    return status;
}

} // namespace kit
