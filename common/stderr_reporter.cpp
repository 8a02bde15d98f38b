#include "common/stderr_reporter.h"

#include <cstdio>
#include <cstring>

#include "common/strings.h"

#ifdef _WIN32
#include <windows.h>

#include "common/utf16.h"
#endif

namespace kit {

std::string describe_file_failure(const std::string& path, const Status& status)
{
    const char* verb = status.error == Error::open_failed      ? "open"
                       : status.error == Error::write_failed   ? "write"
                       : status.error == Error::replace_failed ? "replace"
                                                               : "read";
    const std::string reason =
        status.error == Error::not_regular_file ? describe(status.error) : std::strerror(status.system_error);
    return format_string("Could not %s %s (%s)", verb, escape_for_terminal(path).c_str(), reason.c_str());
}

void print_line(const std::string& text)
{
#ifdef _WIN32
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        const std::wstring line = wide_of(text) + L"\n";
        DWORD written;
        std::fflush(stderr);
        if (WriteConsoleW(console, line.data(), DWORD(line.size()), &written, nullptr))
            return;
    }
#endif
    std::fprintf(stderr, "%s\n", text.c_str());
}

void print_file_failure(const std::string& path, const Status& status)
{
    print_line(describe_file_failure(path, status));
}

void StderrReporter::report(const Problem& problem)
{
    const Status& status = problem.status;
    if (is_file_failure(status.error)) {
        const bool of_input = status.error == Error::read_failed || status.error == Error::not_regular_file;
        print_file_failure(of_input ? input_path_ : problem.output_path, status);
        return;
    }
    print_line(format_string("%s: %s: %s", escape_for_terminal(input_path_).c_str(),
                             escape_for_terminal(problem.where).c_str(), describe(status.error)));
}

} // namespace kit
