#include "converter/cli.h"

#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "common/batch_run.h"
#include "common/command_line.h"
#include "common/input.h"
#include "common/message_lines.h"
#include "common/output_sink.h"
#include "common/stderr_reporter.h"
#include "common/strings.h"
#include "converter/conversion.h"
#include "converter/walk.h"

namespace kit {

namespace {

// A file found in a folder is an input when its first four bytes are a
// container's magic, whatever its name. One that cannot be opened or read
// is taken too, so that its turn tells why.
bool is_container_file(const std::string& path, const std::string&)
{
    int fd = -1;
    if (!open_input(path, fd).ok())
        return true;
    FdReader reader(fd);
    const bool container = container_kind(reader) != ContainerKind::unknown || reader.read_error() != 0;
    ::close(fd);
    return container;
}

InputOutcome convert_one(const ListedInput& listed, const Options& /* options */, Edition edition)
{
    int fd = -1;
    if (const Status status = open_input(listed.path, fd); !status.ok()) {
        print_file_failure(listed.path, status);
        return InputOutcome::problems;
    }
    FdReader input(fd);
    FileSink files(fd);
    FolderMakingSink output(files, listed.prefix_folder);
    StderrReporter printer(listed.path);
    DiskWatch reporter(printer);
    ConvertOptions conversion;
    conversion.edition = edition;
    const ConvertResult result = convert_input(input, listed.prefix, output, reporter, conversion);
    ::close(fd);
    if (result == ConvertResult::not_a_container)
        print_message_line(escape_for_terminal(listed.path) + ": " + describe(Error::not_a_container));
    if (reporter.disk_full())
        return InputOutcome::disk_full;
    return result == ConvertResult::clean ? InputOutcome::clean : InputOutcome::problems;
}

} // namespace

int run_rorerar(int argc, char** argv, Edition edition)
{
    const EditionRules& rules = edition_rules(edition);
    const std::string edition_name = format_string("%u.%02u", rules.number / 100, rules.number % 100);
    const ProgramInfo program{rules.program_name, edition_name.c_str(), rules.banner, "<input.hg3>",
                              /* takes_png */ true,
                              "A folder stands for every HG-3 and HG-2 file below it, whatever its name.\n"};
    return run_command_line(program, argc, argv, is_container_file,
                            [&](const ListedInput& input, const Options& options) {
                                if (options.png) {
                                    // The PNG writer is not part of this build yet: every
                                    // input is refused rather than written as BMP files.
                                    print_message_line(escape_for_terminal(input.path) +
                                                       ": PNG output is not built into this program");
                                    return InputOutcome::problems;
                                }
                                return convert_one(input, options, edition);
                            });
}

} // namespace kit
