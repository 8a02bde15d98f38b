// What a walk over an input tells about the problems it meets: one Problem
// for each, handed to a Reporter. Only the programs' edges print them (see
// common/stderr_reporter.h); the library and the tests collect them.
#pragma once

#include <string>

#include "common/error.h"

namespace kit {

// Something that went wrong with one item of an input, with an output, or
// with the input itself.
struct Problem {
    // The item, as the message names it: "frame 0, tag 2", "entry 3 (name)"
    // (a stored name as it is, any byte). Not printed for failures of files
    // (is_file_failure), for which it may be empty.
    std::string where;
    Status status;
    // The output being written, for open_failed and write_failed; not_regular_file
    // and read_failed concern the input, and carry none.
    std::string output_path;
};

class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void report(const Problem& problem) = 0;
};

} // namespace kit
