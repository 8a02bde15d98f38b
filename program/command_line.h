// The options of the three programs and their reading from the command
// line. An argument that begins with "-" is an option, unless it comes
// after "--"; every other argument is an input. Short options may be
// grouped ("-qj4"), and their values follow at once or as the next
// argument ("-j4", "-j 4"); long ones take theirs after "=" or as the next
// argument ("--jobs=4", "--jobs 4").
#pragma once

#include <string>
#include <vector>

#include "program/program.h"

namespace kit {

struct Options {
    std::vector<std::string> inputs;
    // Empty: every output goes beside its input.
    std::string output_dir;
    bool png = false;
    unsigned jobs = 1;
    bool quiet = false;
    bool help = false;
    bool version = false;
    // The repacking programs': where the edited files are (empty: beside
    // each container), the names and pictures of edition 1.03, every
    // container written, every item encoded anew, the compression level
    // (0: the program's default), a line for each replaced item.
    std::string from_dir;
    bool canvas = false;
    bool all = false;
    bool recompress = false;
    int level = 0;
    bool verbose = false;
};

// The most inputs converted at once that -j takes.
constexpr unsigned max_jobs = 1024;

// The compression levels that --level takes: those of libdeflate; a build
// on zlib alone compresses above 9 as at 9.
constexpr int min_level = 1;
constexpr int max_level = 12;

// Reads the arguments after the program's name. Returns an empty string
// when they are a valid command line, else one line (without newline)
// naming what is wrong: an unknown option, a missing or bad value, no
// input where neither --help nor --version asks for none. Nothing is
// opened: whether the output folder may be used is for the run to see.
std::string parse_command_line(const Program& program, const std::vector<std::string>& arguments,
                               Options& options);

// The banner and today's usage line, for a wrong use; invoked_as is the
// program's name as it was invoked (argv[0]), shown escaped.
std::string usage_text(const Program& program, const std::string& invoked_as);

// The text of --help: the banner, the usage line of the options, each
// option, and what a folder as input stands for.
std::string help_text(const Program& program, const std::string& invoked_as);

// The line of --version: "rorerar 1.04 (kit 0.8.0)", "zadero (kit 0.8.0)".
std::string version_line(const Program& program);

} // namespace kit
