// What a walk over an input tells about the problems it meets: one Problem
// for each, handed to a Reporter. Only the programs' edges print them (see
// program/stderr_reporter.h); the library and the tests collect them.
#pragma once

#include <string>

#include "base/error.h"

namespace kit {

// Something that went wrong with one item of an input, with an output, or
// with the input itself.
struct Problem {
    // The item, as the message names it: "frame 0, tag 2", "entry 3 (name)"
    // (a stored name as it is, any byte). Not printed for failures of files
    // (is_file_failure), for which it may be empty.
    std::string where;
    Status status;
    // The output whose writing failed, for a failure of a file that names
    // it (open_failed, write_failed, replace_failed) and for an output
    // refused as output_is_input; empty for failures of the input.
    std::string output_path;
    // What the phrase leaves to the case, such as the sizes of a refused
    // picture; empty for most.
    std::string detail;
};

class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void report(const Problem& problem) = 0;
};

// The words of a message, as every edge shows them (the program's edge
// escapes the path and the detail first, the C library does not):
// "Could not <verb> <path> (<reason>)" for a failure of a file, the reason
// being the system's where it gave one, and an error's phrase with its
// detail in parentheses before its ";".
std::string file_failure_text(const std::string& path, const Status& status);
std::string reason_text(Error error, const std::string& detail);

// The problems of one walk over an input, told to a reporter.
class ProblemLog {
public:
    explicit ProblemLog(Reporter& reporter) : reporter_(reporter) {}

    // Tells a failed item, output or input, if status is not ok. output_path
    // names the file being written, for the failures of that file.
    void report(const std::string& where, const Status& status, const std::string& output_path = {},
                const std::string& detail = {});
    // Tells it as report does, and returns whether the walk goes on after
    // it: when status is ok or not an error that ends the walk.
    bool goes_on(const std::string& where, const Status& status, const std::string& output_path = {})
    {
        report(where, status, output_path);
        return !ends_walk(status.error);
    }

    // Whether anything was told.
    bool reported() const { return reported_; }

private:
    Reporter& reporter_;
    bool reported_ = false;
};

} // namespace kit
