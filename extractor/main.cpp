// zadero: extracts the entries of a ZT archive beside it.
#include <cstdio>
#include <string>

#include "common/file_io.h"
#include "common/process.h"
#include "common/strings.h"
#include "extractor/zt_archive.h"

namespace {

// One line on the standard error stream for every problem; every path and
// stored name in it escaped.
class StderrReporter final : public kit::ZtReporter {
public:
    explicit StderrReporter(const std::string& archive_path) : archive_path_(archive_path) {}

    void report(const kit::ZtProblem& problem) override
    {
        using kit::Error;
        const kit::Status& status = problem.status;
        if (kit::is_file_failure(status.error)) {
            const bool of_archive = status.error == Error::read_failed || status.error == Error::not_regular_file;
            std::fprintf(stderr, "%s\n",
                         kit::describe_file_failure(of_archive ? archive_path_ : problem.output_path, status).c_str());
            return;
        }
        std::fprintf(stderr, "%s: entry %d (%s): %s\n", kit::escape_for_terminal(archive_path_).c_str(),
                     problem.entry_index, kit::escape_for_terminal(problem.entry_name).c_str(),
                     kit::describe_entry_error(status.error));
    }

private:
    const std::string& archive_path_;
};

int run_zadero(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("zadero: extracts the entries of a ZT archive\n", stderr);
        std::fprintf(stderr, "usage: %s <input.zt>\n", kit::escape_for_terminal(argc > 0 ? argv[0] : "zadero").c_str());
        return -1;
    }
    const std::string archive_path = argv[1];
    const std::string stem = kit::path_stem(archive_path, false);
    int fd = -1;
    if (const kit::Status status = kit::open_input(archive_path, fd); !status.ok()) {
        std::fprintf(stderr, "%s\n", kit::describe_file_failure(archive_path, status).c_str());
        return -1;
    }

    kit::FdReader archive(fd);
    kit::FileSink output(fd);
    StderrReporter reporter(archive_path);
    return kit::extract_zt_archive(archive, stem, output, reporter) ? 0 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    kit::ignore_file_size_signal();
    return kit::end_run(run_zadero(argc, argv));
}
