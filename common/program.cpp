/*
 * Drives a run from the command line to the exit status. run_program parses the arguments, then
 * run_input opens each input, builds the reader, sink and reporter around its descriptor and
 * passes them to the program's walk. Both the usage error and the normal end leave through
 * end_run.
 */
#include "common/program.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "common/process.h"
#include "common/stderr_reporter.h"
#include "common/strings.h"

namespace kit {

namespace {

// Opens the input and walks it; a failed open is printed as one line.
bool run_input(const std::string& path, const Program& program)
{
    int fd = -1;
    if (const Status status = open_input(path, fd); !status.ok()) {
        print_file_failure(path, status);
        return false;
    }
    const std::string prefix = path_stem(path, false);
    FdReader reader(fd);
    FileSink output(fd);
    StderrReporter reporter(path);
    // OpenInput holds references to these locals, so it must not be kept after walk returns. The
    // descriptor stays open until then for the reader.
    const bool clean = program.walk({path, prefix, reader, output, reporter});
    ::close(fd);
    return clean;
}

} // namespace

bool parse_command_line(int argc, char** argv, CommandLine& line)
{
    line.inputs.clear();
    // argc counts the program's own name, so 2 means one input.
    if (argc != 2)
        return false;
    line.inputs.push_back(argv[1]);
    return true;
}

int run_program(int argc, char** argv, const Program& program)
{
    ignore_file_size_signal();
    CommandLine line;
    if (!parse_command_line(argc, argv, line)) {
        std::fputs(program.banner, stderr);
        print_line("usage: " + escape_for_terminal(argc > 0 ? argv[0] : program.name) + " " + program.operands);
        return end_run(-1);
    }
    bool clean = true;
    // run_input stands left of && so that it runs even after an earlier input failed.
    for (const std::string& path : line.inputs)
        clean = run_input(path, program) && clean;
    return end_run(clean ? 0 : -1);
}

} // namespace kit
