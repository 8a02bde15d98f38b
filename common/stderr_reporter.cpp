#include "common/stderr_reporter.h"

#include <cstdio>
#include <cstring>

#include "common/strings.h"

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

void print_file_failure(const std::string& path, const Status& status)
{
    std::fprintf(stderr, "%s\n", describe_file_failure(path, status).c_str());
}

void StderrReporter::report(const Problem& problem)
{
    const Status& status = problem.status;
    if (is_file_failure(status.error)) {
        const bool of_input = status.error == Error::read_failed || status.error == Error::not_regular_file;
        print_file_failure(of_input ? input_path_ : problem.output_path, status);
        return;
    }
    std::fprintf(stderr, "%s: %s: %s\n", escape_for_terminal(input_path_).c_str(),
                 escape_for_terminal(problem.where).c_str(), describe(status.error));
}

} // namespace kit
