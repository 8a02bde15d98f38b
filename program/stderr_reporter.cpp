/*
 * Turns a Problem into one escaped line and hands it to the thread's MessageLines or, when it has
 * none, to standard error with a newline. A file failure is told by path and system reason, any
 * other problem by input, place and reason.
 */
#include "program/stderr_reporter.h"

#include <cstdio>
#include <algorithm>

#include "base/strings.h"
#include "program/message_lines.h"

namespace kit {

std::string describe_file_failure(const std::string& path, const Status& status)
{
    return file_failure_text(escape_for_terminal(path), status);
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
    std::string reason = reason_text(status.error, escape_for_terminal(problem.detail));
    if (status.error == Error::output_is_input && inputs_ && !problem.output_path.empty()) {
        // "output would overwrite the input <other>; not written"
        const std::string* other = inputs_->find(identity_of_name(problem.output_path));
        // The name goes in before the semicolon; without one, find gives npos, which min cuts to
        // the end of the text. An input that is its own output is not named twice.
        if (other && *other != input_path_)
            reason.insert(std::min(reason.find(';'), reason.size()), " " + escape_for_terminal(*other));
    }
    print_line(escape_for_terminal(input_path_) + ": " + escape_for_terminal(problem.where) + ": " + reason);
}

} // namespace kit
