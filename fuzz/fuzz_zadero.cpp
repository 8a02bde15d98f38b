// The whole walk of one ZT archive held in memory; outputs go to a checking
// sink in memory.
#include <cstddef>
#include <cstdint>

#include "extractor/zt_archive.h"
#include "fuzz/fuzz_support.h"

namespace {

class CountingReporter final : public kit::ZtReporter {
public:
    void report(const kit::ZtProblem& problem) override
    {
        fuzzkit::check(!problem.status.ok() && problem.entry_index >= 0);
        ++count;
    }
    size_t count = 0;
};

class PrefixSink final : public fuzzkit::CheckingSink {
protected:
    void check_path(const std::string& path) override { fuzzkit::check(path.rfind("dir/pack+", 0) == 0); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kit::MemoryReader archive(data, size);
    PrefixSink sink;
    CountingReporter reporter;
    kit::ExtractOptions options;
    options.max_entry_bytes = fuzzkit::max_entry_bytes;
    const bool clean = kit::extract_zt_archive(archive, "dir/pack", sink, reporter, options);
    fuzzkit::check(clean == (reporter.count == 0));
    return 0;
}
