// Outputs and problems collected in memory, for tests of the walks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "converter/conversion.h"
#include "extractor/zt_archive.h"
#include "tests/support/encoder.h"

namespace testkit {

class MemorySink final : public kit::OutputSink {
public:
    kit::Status write_file(const std::string& path, const kit::ByteSpan* pieces, size_t count) override
    {
        Bytes& file = files[path];
        file.clear();
        for (size_t i = 0; i < count; ++i)
            file.insert(file.end(), pieces[i].data, pieces[i].data + pieces[i].size);
        order.push_back(path);
        return {};
    }

    std::map<std::string, Bytes> files;
    std::vector<std::string> order; // paths in the order they were written
};

class RecordingReporter final : public kit::Reporter {
public:
    void report(const kit::Problem& problem) override { problems.push_back(problem); }
    std::vector<kit::Problem> problems;
};

class RecordingZtReporter final : public kit::ZtReporter {
public:
    void report(const kit::ZtProblem& problem) override { problems.push_back(problem); }
    std::vector<kit::ZtProblem> problems;
};

// Converts bytes held in memory with the given edition.
struct ConvertRun {
    kit::ConvertResult result;
    MemorySink sink;
    RecordingReporter reporter;
};

inline ConvertRun convert_bytes(const Bytes& input, kit::Edition edition, const std::string& prefix = "dir/pic",
                                uint64_t max_picture_bytes = UINT32_MAX)
{
    ConvertRun run;
    kit::MemoryReader reader(input.data(), input.size());
    kit::ConvertOptions options;
    options.edition = edition;
    options.max_picture_bytes = max_picture_bytes;
    run.result = kit::convert_input(reader, prefix, run.sink, run.reporter, options);
    return run;
}

} // namespace testkit
