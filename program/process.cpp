/*
 * Adapts a program's start and end to the platform: arguments become UTF-8 on Windows, SIGXFSZ is
 * ignored elsewhere, and a run's status decides whether its console waits for Enter.
 */
#include "program/process.h"

#include <cstdio>

#ifdef _WIN32
#include <cwchar>
#include <windows.h>

#include "base/utf16.h"
#else
#include <csignal>
#endif

namespace kit {

#ifdef _WIN32
Utf8Arguments::Utf8Arguments(int argc, wchar_t** argv)
{
    for (int i = 0; i < argc; ++i)
        strings_.push_back(utf8_of(reinterpret_cast<const char16_t*>(argv[i]), std::wcslen(argv[i])));
    // The pointers are taken once strings_ is full, since a push_back that reallocates can move
    // the characters of short strings and leave earlier pointers dangling.
    for (std::string& argument : strings_)
        pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
}
#endif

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
    if (should_wait_for_enter(GetConsoleProcessList(processes, 2), status != 0)) {
        std::fputs("Press Enter to close this window.\n", stderr);
        for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
        }
    }
#endif
    return status;
}

} // namespace kit
