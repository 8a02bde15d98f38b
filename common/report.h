// What a walk over an input tells about the problems it meets: one Problem
// for each, handed to a Reporter. Only the programs' edges print them (see
// common/stderr_reporter.h); the library and the tests collect them.
#pragma once

#include <string>

#include "common/error.h"
#include "common/input.h"

namespace kit {

// Something that went wrong with one item of an input, with an output, or
// with the input itself.
struct Problem {
    // The item, as the message names it: "frame 0, tag 2", "entry 3 (name)"
    // (a stored name as it is, any byte). Not printed for failures of files
    // (is_file_failure), for which it may be empty.
    std::string where;
    Status status;
    // The output being written, for the failures of outputs
    // (is_output_failure); not_regular_file
    // and read_failed concern the input, and carry none.
    std::string output_path;
};

class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void report(const Problem& problem) = 0;
};

// The problems of one walk over an input, told to a reporter. A failed read
// of the input reaches the walk as an early end of the input, so once one
// has failed, every failure is that read's: it is told once, as the
// read_failed that it is.
class ProblemLog {
public:
    ProblemLog(const ByteReader& input, Reporter& reporter) : input_(input), reporter_(reporter) {}

    // Tells a failed item or output, if status is not ok, and returns the
    // error that it stands for (none when ok), of which ends_walk says
    // whether the walk goes on. output_path names the file being written.
    Error report(const std::string& where, const Status& status, const std::string& output_path = {});
    // Tells a read that failed where the walk saw only an end.
    void check_reads() { report({}, read_failure(input_)); }

    // Whether anything was told.
    bool reported() const { return reported_; }

private:
    const ByteReader& input_;
    Reporter& reporter_;
    bool reported_ = false;
    bool read_failure_reported_ = false;
};

} // namespace kit
