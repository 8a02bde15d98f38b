// The converter with PNG outputs, for the benchmark of builds whose
// programs do not take --png: converts every input as `rorerar --png`
// does, one after another.
//
//   png_driver [--1.03] INPUT...
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/input.h"
#include "base/strings.h"
#include "converter/conversion.h"
#include "output/output_sink.h"
#include "program/stderr_reporter.h"

int main(int argc, char** argv)
{
    kit::ConvertOptions options;
    options.png = true;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--1.03") == 0) {
        options.edition = kit::Edition::v1_03;
        first = 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        const std::string input_path = argv[i];
        int fd = -1;
        if (const kit::Status opened = kit::open_input(input_path, fd); !opened.ok()) {
            kit::print_file_failure(input_path, opened);
            status = 1;
            continue;
        }
        {
            kit::FdReader input(fd);
            kit::FileSink output(fd);
            kit::StderrReporter reporter(input_path);
            if (kit::convert_input(input, kit::path_stem(input_path, false), output, reporter, options) !=
                kit::ConvertResult::clean)
                status = 1;
        }
        ::close(fd);
    }
    return status;
}
