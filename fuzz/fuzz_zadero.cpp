// The whole walk of one ZT archive held in memory, with the program's own
// size limit; outputs go to a checking sink, and what the run allocates
// must stay within the bound of memory_bound.h.
#include <cstddef>
#include <cstdint>

#include "extractor/extraction.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_bound.h"

namespace {

class CountingReporter final : public kit::Reporter {
public:
    void report(const kit::Problem& problem) override
    {
        // The sink never fails, and the archive is in memory: every problem
        // is an entry's, and names it.
        fuzzkit::check(!problem.status.ok() && problem.where.rfind("entry ", 0) == 0);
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
    const fuzzkit::RunCost cost = fuzzkit::extraction_cost(data, size);
    if (!cost.within_budget())
        return 0;
    kit::MemoryReader archive(data, size);
    PrefixSink sink;
    CountingReporter reporter;
    bool clean;
    {
        const fuzzkit::AllocationWatch watch(cost.memory);
        clean = kit::extract_zt_archive(archive, "dir/pack", sink, reporter);
        fuzzkit::show_peak(watch.peak(), cost.memory);
    }
    fuzzkit::check(clean == (reporter.count == 0));
    return 0;
}
