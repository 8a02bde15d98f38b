// zadero: extracts the entries of a ZT archive beside it.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/file_io.h"
#include "common/strings.h"
#include "extractor/zt_archive.h"

namespace {

class StderrReporter final : public kit::ZtReporter {
public:
    explicit StderrReporter(const std::string& archive_path) : archive_path_(archive_path) {}

    void report(const kit::ZtProblem& problem) override
    {
        using kit::Error;
        const kit::Status& status = problem.status;
        if (status.error == Error::open_failed || status.error == Error::write_failed) {
            std::fprintf(stderr, "Could not %s %s (%s)\n", status.error == Error::open_failed ? "open" : "write",
                         kit::escape_for_terminal(problem.output_path).c_str(), std::strerror(status.system_error));
            return;
        }
        std::fprintf(stderr, "%s: entry %d (%s): %s\n", archive_path_.c_str(), problem.entry_index,
                     kit::escape_for_terminal(problem.entry_name).c_str(), kit::describe_entry_error(status.error));
    }

private:
    const std::string& archive_path_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("zadero: extracts the entries of a ZT archive\n", stderr);
        std::fprintf(stderr, "usage: %s <input.zt>\n", argc > 0 ? argv[0] : "zadero");
        return -1;
    }
    const std::string archive_path = argv[1];
    const std::string stem = kit::path_stem(archive_path, false);
    const int fd = kit::open_or_exit(archive_path, kit::OPEN_INPUT_FLAGS, 0);

    kit::FdReader archive(fd);
    kit::FileSink output(fd);
    StderrReporter reporter(archive_path);
    return kit::extract_zt_archive(archive, stem, output, reporter) ? 0 : -1;
}
