// The programs' one skeleton: the command line, each input opened and
// walked in place, problems printed, and the exit status. What differs
// between rorerar and zadero is a Program: its banner, its usage and its
// walk over one input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/input.h"
#include "common/output_sink.h"
#include "common/report.h"

namespace kit {

// One input of a run, open: it is read in place, its outputs are named
// prefix + ... beside it, and its problems are printed.
struct OpenInput {
    const std::string& path;
    // The path without its extension.
    const std::string& prefix;
    ByteReader& reader;
    OutputSink& output;
    Reporter& reporter;
};

struct Program {
    // Printed before the usage line.
    const char* banner;
    // The usage line's name of the program where the command line has none.
    const char* name;
    // The usage line's operands, such as "<input.hg3>".
    const char* operands;
    // Writes the outputs of one input and reports its problems; returns
    // whether it was clean.
    std::function<bool(const OpenInput& input)> walk;
};

// What the command line asks for: the inputs, in their order.
struct CommandLine {
    std::vector<std::string> inputs;
};

// Reads the command line, which names exactly one input; false when it
// does not.
bool parse_command_line(int argc, char** argv, CommandLine& line);

// Runs the program over the inputs of the command line, each opened and
// walked in turn; a command line that is not what parse_command_line takes
// gets the banner and the usage line. Returns the exit status: 0 when every
// input was clean, else -1 (see end_run).
int run_program(int argc, char** argv, const Program& program);

} // namespace kit
