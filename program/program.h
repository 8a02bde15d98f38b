// The programs' one skeleton: the command line (program/command_line.h),
// the inputs listed (program/input_list.h), each input opened and walked in
// place, one after another or several at once (program/batch_run.h),
// problems printed, and the exit status. What differs between rorerar and
// zadero is a Program: its banner, its usage, which files of a folder are
// its inputs and its walk over one input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/input.h"
#include "base/report.h"
#include "output/output_sink.h"
#include "program/input_list.h"

namespace kit {

struct Options;

// One input of a run, open: it is read in place, its outputs are named
// prefix + ... (beside it, or under the output folder), and its problems
// are printed.
struct OpenInput {
    const std::string& path;
    // The path without its extension, or under -o the output folder's.
    const std::string& prefix;
    ByteReader& reader;
    OutputSink& output;
    Reporter& reporter;
    // The run's options, such as --png.
    const Options& options;
    // Where the files of the input's outputs are looked for: the prefix
    // under --from, else beside the input.
    const std::string& source_prefix;
};

struct Program {
    // Printed before the usage line.
    const char* banner;
    // The program's own name: --version's, and the usage line's where the
    // command line has none.
    const char* name;
    // The usage line's operands, such as "<input.hg3>".
    const char* operands;
    // Writes the outputs of one input and reports its problems; returns
    // whether it was clean.
    std::function<bool(const OpenInput& input)> walk;
    // Whether a regular file found in a folder is an input.
    InputFilter is_input;
    // What a folder given as input stands for, one line for --help.
    const char* folder_rule;
    // The edition that --version names ("1.04"), or null for none.
    const char* edition = nullptr;
    // Whether --png is one of its options.
    bool takes_png = false;
    // A repacking program: it takes --from, --all, --recompress, --level
    // and -v, needs -o, and writes containers, which must not land on an
    // input of the run.
    bool repacks = false;
    // Whether --canvas is one of its options.
    bool takes_canvas = false;
    // A repacking program's: the program whose outputs are edited, for --help.
    const char* edits_outputs_of = "";
    // The output names, prefix included, that walk would write for the
    // input, read from the headers alone; asked where inputs of a run could
    // write one name (program/input_list.h).
    std::function<std::vector<std::string>(ByteReader& input, const std::string& prefix, const Options& options)>
        output_names = nullptr;
    // What it does with an input, for --help: "convert", "extract".
    const char* verb = "convert";
    // Told after a folder given as input that holds none of its inputs.
    const char* empty_folder_phrase = "no input in this folder";
};

// Runs the program over the inputs of the command line, each opened and
// walked in turn, or several at once; a wrong command line gets one line
// naming what is wrong, the banner and the usage line. Returns the exit
// status: 0 when every input was clean, else -1 (see end_run).
int run_program(int argc, char** argv, const Program& program);

} // namespace kit
