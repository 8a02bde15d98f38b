// The programs' one printer of problems: a line on the standard error
// stream for each, every path and stored name escaped. Only the programs'
// edges use it; the library and the walks hand problems to a Reporter.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"
#include "base/report.h"
#include "output/output_sink.h"

namespace kit {

// The line "Could not <verb> <path> (<reason>)", without its newline, for a
// status for which is_file_failure holds, with the verb of its error's row;
// the reason is the system's for the errno, or describe's when the status
// carries none (not_regular_file).
std::string describe_file_failure(const std::string& path, const Status& status);

// Prints text and a newline on the standard error stream: on a Windows
// console as UTF-16 (WriteConsoleW), so that names outside the console's
// code page show as they are, and elsewhere as the UTF-8 bytes it is. A
// thread with MessageLines of its own (program/message_lines.h) hands the
// line to them instead.
void print_line(const std::string& text);

// Prints that line, as for an input that could not be opened.
void print_file_failure(const std::string& path, const Status& status);

// Prints, for the input at input_path,
//   <input>: <where>: <reason>     for a problem of an item,
//   Could not ... (<reason>)       for a failure of a file: the output's
//                                  path where the problem names one, else
//                                  the input's.
//
// An output refused because it would replace another input of the run
// (output_is_input, that input among inputs) names that input.
class StderrReporter final : public Reporter {
public:
    explicit StderrReporter(std::string input_path, const ProtectedFiles* inputs = nullptr)
        : input_path_(std::move(input_path)), inputs_(inputs)
    {
    }

    void report(const Problem& problem) override;

private:
    std::string input_path_;
    const ProtectedFiles* inputs_;
};

} // namespace kit
