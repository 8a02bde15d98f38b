/*
 * Turns a failed Status or a Problem into one line of text and writes it to the standard error
 * stream. report chooses between two wordings by is_file_failure, and both end in print_line,
 * which does the writing. Paths and item names are escaped while the line is built, because
 * print_line passes on its text unescaped.
 */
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
    // A failure that the system did not give, such as a FIFO where a file is
    // read, is its own reason.
    const std::string reason = status.system_error != 0 ? std::strerror(status.system_error) : describe(status.error);
    return format_string("Could not %s %s (%s)", error_row(status.error).verb, escape_for_terminal(path).c_str(),
                         reason.c_str());
}

void print_line(const std::string& text)
{
#ifdef _WIN32
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    // GetConsoleMode fails for a handle redirected to a file or pipe, so such output takes the
    // fprintf below, as does a line that WriteConsoleW could not write.
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        const std::wstring line = wide_of(text) + L"\n";
        DWORD written;
        // WriteConsoleW bypasses stdio, so text still buffered in stderr would otherwise appear
        // after this line.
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
        print_file_failure(problem.output_path.empty() ? input_path_ : problem.output_path, status);
        return;
    }
    print_line(format_string("%s: %s: %s", escape_for_terminal(input_path_).c_str(),
                             escape_for_terminal(problem.where).c_str(), describe(status.error)));
}

} // namespace kit
