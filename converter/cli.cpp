#include "converter/cli.h"

#include <cstdio>
#include <string>

#include "common/input.h"
#include "common/output_sink.h"
#include "common/stderr_reporter.h"
#include "common/strings.h"
#include "converter/conversion.h"

namespace kit {

int run_rorerar(int argc, char** argv, Edition edition)
{
    if (argc != 2) {
        std::fputs(edition_rules(edition).banner, stderr);
        print_line("usage: " + escape_for_terminal(argc > 0 ? argv[0] : "rorerar") + " <input.hg3>");
        return -1;
    }
    const std::string input_path = argv[1];
    const std::string prefix = path_stem(input_path, false);
    int fd = -1;
    if (const Status status = open_input(input_path, fd); !status.ok()) {
        print_file_failure(input_path, status);
        return -1;
    }

    FdReader input(fd);
    FileSink output(fd);
    StderrReporter reporter(input_path);
    ConvertOptions options;
    options.edition = edition;
    switch (convert_input(input, prefix, output, reporter, options)) {
    case ConvertResult::clean: return 0;
    case ConvertResult::problems: return -1;
    case ConvertResult::not_a_container:
        print_line(escape_for_terminal(input_path) + ": " + describe(Error::not_a_container));
        return -1;
    }
    return -1;
}

} // namespace kit
