// zadero: extracts the entries of a ZT archive beside it.
#include <cstdio>
#include <string>

#include "common/input.h"
#include "common/output_sink.h"
#include "common/process.h"
#include "common/stderr_reporter.h"
#include "common/strings.h"
#include "extractor/zt_archive.h"

namespace {

int run_zadero(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("zadero: extracts the entries of a ZT archive\n", stderr);
        kit::print_line("usage: " + kit::escape_for_terminal(argc > 0 ? argv[0] : "zadero") + " <input.zt>");
        return -1;
    }
    const std::string archive_path = argv[1];
    const std::string stem = kit::path_stem(archive_path, false);
    int fd = -1;
    if (const kit::Status status = kit::open_input(archive_path, fd); !status.ok()) {
        kit::print_file_failure(archive_path, status);
        return -1;
    }

    kit::FdReader archive(fd);
    kit::FileSink output(fd);
    kit::StderrReporter reporter(archive_path);
    return kit::extract_zt_archive(archive, stem, output, reporter) ? 0 : -1;
}

} // namespace

#ifdef _WIN32
// Windows hands the arguments over in UTF-16; the kit takes them as UTF-8.
int wmain(int argc, wchar_t** wide_argv)
{
    kit::Utf8Arguments arguments(argc, wide_argv);
    return kit::end_run(run_zadero(arguments.argc(), arguments.argv()));
}
#else
int main(int argc, char** argv)
{
    kit::ignore_file_size_signal();
    return kit::end_run(run_zadero(argc, argv));
}
#endif
