/*
 * Fills in the program skeleton for the converter: which files of a folder count as inputs, how
 * one input is converted, and which output names it would produce. The edition is captured by both
 * callbacks, and converting and listing build their options in the same way, so the two agree on
 * names. An input that is no container is told here, since the conversion reports nothing for it.
 */
#include "converter/cli.h"

#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/strings.h"
#include "containers/walk.h"
#include "converter/conversion.h"
#include "program/command_line.h"
#include "program/stderr_reporter.h"

namespace kit {

namespace {

ConvertOptions convert_options(Edition edition, const Options& run)
{
    ConvertOptions options;
    options.edition = edition;
    options.png = run.png;
    return options;
}

bool convert(const OpenInput& input, Edition edition)
{
    switch (convert_input(input.reader, input.prefix, input.output, input.reporter,
                          convert_options(edition, input.options))) {
    case ConvertResult::clean: return true;
    case ConvertResult::problems: return false;
    case ConvertResult::not_a_container:
        print_line(escape_for_terminal(input.path) + ": " + describe(Error::not_a_container));
        return false;
    }
    // Reached only by a value outside the enumeration.
    return false;
}

} // namespace

bool is_container_file(const std::string& path, const std::string&)
{
    int fd = -1;
    if (!open_input(path, fd).ok())
        return true;
    FdReader reader(fd);
    // An unknown kind can also mean that the magic could not be read, so the read error is asked
    // for too, before the descriptor is closed.
    const bool container = container_kind(reader) != ContainerKind::unknown || reader.read_error() != 0;
    ::close(fd);
    return container;
}

Program rorerar_program(Edition edition)
{
    const EditionRules& rules = edition_rules(edition);
    Program program{rules.banner,
                    rules.program_name,
                    "<input.hg3>",
                    [edition](const OpenInput& input) { return convert(input, edition); },
                    is_container_file,
                    "A folder stands for every HG-3 and HG-2 file below it, whatever its name.\n"};
    program.edition = rules.edition_name;
    program.takes_png = true;
    program.output_names = [edition](ByteReader& input, const std::string& prefix, const Options& options) {
        return list_output_names(input, prefix, convert_options(edition, options));
    };
    program.empty_folder_phrase = "no HG-3 or HG-2 file in this folder";
    return program;
}

} // namespace kit
