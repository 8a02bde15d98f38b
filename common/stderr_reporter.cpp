#include "common/stderr_reporter.h"

#include <cstdio>
#include <cstring>

#include "common/strings.h"

namespace kit {

std::string describe_file_failure(const std::string& path, const Status& status)
{
    // A failure that the system did not give, such as a FIFO where a file is
    // read, is its own reason.
    const std::string reason = status.system_error != 0 ? std::strerror(status.system_error) : describe(status.error);
    return format_string("Could not %s %s (%s)", error_row(status.error).verb, escape_for_terminal(path).c_str(),
                         reason.c_str());
}

void print_file_failure(const std::string& path, const Status& status)
{
    std::fprintf(stderr, "%s\n", describe_file_failure(path, status).c_str());
}

void StderrReporter::report(const Problem& problem)
{
    const Status& status = problem.status;
    if (is_file_failure(status.error)) {
        print_file_failure(problem.output_path.empty() ? input_path_ : problem.output_path, status);
        return;
    }
    std::fprintf(stderr, "%s: %s: %s\n", escape_for_terminal(input_path_).c_str(),
                 escape_for_terminal(problem.where).c_str(), describe(status.error));
}

} // namespace kit
