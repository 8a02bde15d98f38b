#include "program/stderr_reporter.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "base/strings.h"
#include "program/message_lines.h"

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
    if (!to_thread_message_lines(text))
        write_error_stream(text + "\n");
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
    std::string reason = describe(status.error);
    if (status.error == Error::output_is_input && inputs_ && !problem.output_path.empty()) {
        // "output would overwrite the input <other>; not written"
        const std::string* other = inputs_->find(identity_of_name(problem.output_path));
        if (other && *other != input_path_)
            reason.insert(std::min(reason.find(';'), reason.size()), " " + escape_for_terminal(*other));
    }
    if (!problem.detail.empty())
        reason.insert(std::min(reason.find(';'), reason.size()), " (" + escape_for_terminal(problem.detail) + ")");
    print_line(escape_for_terminal(input_path_) + ": " + escape_for_terminal(problem.where) + ": " + reason);
}

} // namespace kit
