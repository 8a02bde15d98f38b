#include "converter/cli.h"

#include <cstdio>
#include <string>

#include "common/file_io.h"
#include "common/strings.h"
#include "converter/conversion.h"

namespace kit {

namespace {

// One line on the standard error stream for every problem; every path in
// it escaped.
class StderrReporter final : public Reporter {
public:
    explicit StderrReporter(const std::string& input_path) : input_path_(input_path) {}

    void report(const Problem& problem) override
    {
        const Status& status = problem.status;
        if (is_file_failure(status.error)) {
            const bool of_input = status.error == Error::read_failed || status.error == Error::not_regular_file;
            const std::string& path = of_input ? input_path_ : problem.output_path;
            std::fprintf(stderr, "%s\n", describe_file_failure(path, status).c_str());
            return;
        }
        std::fprintf(stderr, "%s: %s: %s\n", escape_for_terminal(input_path_).c_str(), problem.where.c_str(),
                     describe(status.error));
    }

private:
    const std::string& input_path_;
};

} // namespace

int run_rorerar(int argc, char** argv, Edition edition)
{
    if (argc != 2) {
        std::fputs(edition_rules(edition).banner, stderr);
        std::fprintf(stderr, "usage: %s <input.hg3>\n", escape_for_terminal(argc > 0 ? argv[0] : "rorerar").c_str());
        return -1;
    }
    const std::string input_path = argv[1];
    const std::string prefix = path_stem(input_path, false);
    int fd = -1;
    if (const Status status = open_input(input_path, fd); !status.ok()) {
        std::fprintf(stderr, "%s\n", describe_file_failure(input_path, status).c_str());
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
        std::fprintf(stderr, "%s: what's this?\n", escape_for_terminal(input_path).c_str());
        return -1;
    }
    return -1;
}

} // namespace kit
