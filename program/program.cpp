#include "program/program.h"

#include <algorithm>
#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/byte_buffer.h"
#include "base/strings.h"
#include "output/output_file.h"
#include "program/batch_run.h"
#include "program/command_line.h"
#include "program/message_lines.h"
#include "program/process.h"
#include "program/stderr_reporter.h"

namespace kit {

namespace {

// Opens the input and walks it; a failed open is printed as one line.
InputOutcome run_input(const ListedInput& input, const Program& program, const Options& options,
                       const ProtectedFiles& inputs)
{
    int fd = -1;
    if (const Status status = open_input(input.path, fd); !status.ok()) {
        print_file_failure(input.path, status);
        return InputOutcome::problems;
    }
    FdReader reader(fd);
    FileSink files(fd, &inputs);
    FolderMakingSink output(files, input.prefix_folder);
    StderrReporter printer(input.path, &inputs);
    DiskWatch reporter(printer);
    const std::string source_prefix = prefix_under(input, options.from_dir);
    const bool clean = program.walk({input.path, input.prefix, reader, output, reporter, options, source_prefix});
    ::close(fd);
    if (reporter.disk_full())
        return InputOutcome::disk_full;
    return clean ? InputOutcome::clean : InputOutcome::problems;
}

// The names that the input's walk would write; none when it cannot be
// opened, which its turn tells.
std::vector<std::string> output_names(const ListedInput& input, const Program& program, const Options& options)
{
    int fd = -1;
    if (!open_input(input.path, fd).ok())
        return {};
    FdReader reader(fd);
    std::vector<std::string> names = program.output_names(reader, input.prefix, options);
    ::close(fd);
    return names;
}

// The first input whose file a repacked container, named prefix and the
// input's extension, would replace; empty when none.
std::string input_replaced_by_output(const std::vector<ListedInput>& inputs)
{
    std::vector<std::string> paths;
    for (const ListedInput& input : inputs)
        if (input.listing_failure.ok() && !input.empty_folder)
            paths.push_back(input.path);
    const ProtectedFiles files(paths);
    for (const ListedInput& input : inputs) {
        if (!input.converted())
            continue;
        const std::string output = repacked_name(input);
        if (const std::string* replaced = files.find(identity_of_file(output)))
            return *replaced;
    }
    return {};
}

void write_to(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

int wrong_use(const Program& program, const std::string& invoked_as, const std::string& what)
{
    write_error_stream(what + " (see " + program.name + " --help)\n" + usage_text(program, invoked_as));
    return -1;
}

int run_command_line(int argc, char** argv, const Program& program)
{
    const std::string invoked_as = argc > 0 ? argv[0] : program.name;
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + std::max(argc, 0));
    Options options;
    if (const std::string wrong = parse_command_line(program, arguments, options); !wrong.empty())
        return wrong_use(program, invoked_as, wrong);
    if (options.help || options.version) {
        write_to(stdout, options.help ? help_text(program, invoked_as) : version_line(program) + "\n");
        return std::fflush(stdout) == 0 ? 0 : -1;
    }
    if (!options.output_dir.empty() && exists_but_not_folder(options.output_dir))
        return wrong_use(program, invoked_as,
                         "the output folder " + escape_for_terminal(options.output_dir) + " is not a folder");

    // Every folder is listed before anything is written, so that no run
    // takes its own outputs for inputs.
    std::vector<ListedInput> inputs = list_inputs(options.inputs, options.output_dir, program.is_input);
    // A repacked container keeps its input's name: an output folder where
    // that name is an input of the run would replace it.
    if (program.repacks)
        if (const std::string replaced = input_replaced_by_output(inputs); !replaced.empty())
            return wrong_use(program, invoked_as,
                             "the output folder " + escape_for_terminal(options.output_dir) + " would replace the input " +
                                 escape_for_terminal(replaced));
    if (inputs.size() > 1 && program.output_names)
        refuse_shared_output_names(inputs, [&](const ListedInput& input) { return output_names(input, program, options); });
    // Every input of the run is kept from every output, whatever its name.
    std::vector<std::string> input_paths;
    if (inputs.size() > 1)
        for (const ListedInput& input : inputs)
            if (input.listing_failure.ok() && !input.empty_folder)
                input_paths.push_back(input.path);
    const ProtectedFiles protected_inputs(std::move(input_paths));
    if (const Status status = make_folders(options.output_dir); !status.ok()) {
        print_file_failure(options.output_dir, status);
        return -1;
    }
#ifdef __GLIBC__
    // glibc raises its threshold for mapping large blocks each time one is
    // freed, and then serves them from a heap that keeps what is freed:
    // over a run of many inputs that grew to several times one input's
    // memory. A fixed threshold maps every large block, and each thread
    // keeps its own for its next input (BlockReuse), bounded by the largest.
    if (inputs.size() > 1)
        ::mallopt(M_MMAP_THRESHOLD, int(huge_block_bytes));
#endif
    BatchSettings settings;
    settings.jobs = options.jobs;
    settings.quiet = options.quiet;
    settings.empty_folder_phrase = program.empty_folder_phrase;
    const bool clean = run_inputs(inputs, settings, [&](const ListedInput& input) {
        return run_input(input, program, options, protected_inputs);
    });
    return clean ? 0 : -1;
}

} // namespace

int run_program(int argc, char** argv, const Program& program)
{
    ignore_file_size_signal();
    return end_run(run_command_line(argc, argv, program));
}

} // namespace kit
