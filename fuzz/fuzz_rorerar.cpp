// The whole conversion of one input held in memory, for the edition that
// FUZZ_EDITION names, with the programs' own size limits; outputs go to a
// checking sink, and what the run allocates must stay within the bound of
// memory_bound.h.
#include <cstddef>
#include <cstdint>

#include "converter/conversion.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_bound.h"

namespace {

class CountingReporter final : public kit::Reporter {
public:
    void report(const kit::Problem& problem) override
    {
        const bool output_failure =
            problem.status.error == kit::Error::open_failed || problem.status.error == kit::Error::write_failed;
        // The sink never fails, so every problem is an item of the input
        // and says where it is.
        fuzzkit::check(!output_failure && !problem.where.empty() && !problem.status.ok());
        ++count;
    }
    size_t count = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const kit::Edition edition = kit::Edition::FUZZ_EDITION;
    const fuzzkit::RunCost cost = fuzzkit::conversion_cost(data, size, kit::edition_rules(edition));
    if (!cost.within_budget())
        return 0;
    kit::MemoryReader input(data, size);
    fuzzkit::CheckingSink sink;
    CountingReporter reporter;
    kit::ConvertOptions options;
    options.edition = edition;
    kit::ConvertResult result;
    {
        const fuzzkit::AllocationWatch watch(cost.memory);
        result = kit::convert_input(input, "dir/pic", sink, reporter, options);
        fuzzkit::show_peak(watch.peak(), cost.memory);
    }
    // The result agrees with what was reported.
    fuzzkit::check((result == kit::ConvertResult::problems) == (reporter.count > 0));
    fuzzkit::check(result != kit::ConvertResult::not_a_container || sink.files() == 0);
    return 0;
}
