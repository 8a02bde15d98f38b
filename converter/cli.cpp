#include "converter/cli.h"

#include "common/stderr_reporter.h"
#include "common/strings.h"
#include "converter/conversion.h"

namespace kit {

namespace {

bool convert(const OpenInput& input, Edition edition)
{
    ConvertOptions options;
    options.edition = edition;
    switch (convert_input(input.reader, input.prefix, input.output, input.reporter, options)) {
    case ConvertResult::clean: return true;
    case ConvertResult::problems: return false;
    case ConvertResult::not_a_container:
        print_line(escape_for_terminal(input.path) + ": " + describe(Error::not_a_container));
        return false;
    }
    return false;
}

} // namespace

Program rorerar_program(Edition edition)
{
    return {edition_rules(edition).banner, "rorerar", "<input.hg3>",
            [edition](const OpenInput& input) { return convert(input, edition); }};
}

} // namespace kit
