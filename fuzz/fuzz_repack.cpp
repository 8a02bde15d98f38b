// A container, damaged or not, converted to its BMP files, one of which is
// then damaged in one byte (chosen from the input's bytes), and repacked
// with them. The repacker never fails but with a message; where it writes
// the container, that converts to the files it was given, damaged one
// included, and it writes nothing where it refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "converter/conversion.h"
#include "edited/edited_picture.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_bound.h"
#include "repack/repacking.h"

// A failed check names its line before it stops the run.
#define KIT_CHECK(condition)                                                                                          \
    do {                                                                                                              \
        if (!(condition)) {                                                                                           \
            std::fprintf(stderr, "check at line %d failed\n", __LINE__);                                              \
            fuzzkit::check(false);                                                                                    \
        }                                                                                                             \
    } while (0)

namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

class StoringSink final : public kit::OutputSink {
public:
    kit::Status write_file(const std::string& path, const kit::ByteSpan* pieces, size_t count) override
    {
        std::vector<uint8_t>& file = files[path];
        file.clear();
        for (size_t i = 0; i < count; ++i)
            file.insert(file.end(), pieces[i].data, pieces[i].data + pieces[i].size);
        return {};
    }
    Files files;
};

class Collecting final : public kit::Reporter {
public:
    void report(const kit::Problem& problem) override { problems.push_back(problem); }
    std::vector<kit::Problem> problems;
};

class MemoryFiles final : public kit::EditedFiles {
public:
    explicit MemoryFiles(const Files& files) : files_(files) {}
    bool exists(const std::string& path) override { return files_.count(path) != 0; }
    kit::Status read(const std::string& path, std::vector<uint8_t>& bytes) override
    {
        bytes = files_.at(path);
        return {};
    }
    std::vector<std::string> paths_beginning(const std::string& prefix) override
    {
        std::vector<std::string> paths;
        for (const auto& [path, bytes] : files_)
            if (path.compare(0, prefix.size(), prefix) == 0)
                paths.push_back(path);
        return paths;
    }

private:
    const Files& files_;
};

bool convert(const uint8_t* data, size_t size, Files& files)
{
    kit::MemoryReader reader(data, size);
    StoringSink sink;
    Collecting reporter;
    const kit::ConvertResult result = kit::convert_input(reader, "w/pic", sink, reporter, {});
    files = std::move(sink.files);
    return result == kit::ConvertResult::clean;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzzkit::RunCost cost = fuzzkit::conversion_cost(data, size, kit::edition_rules(kit::Edition::v1_04));
    if (!cost.within_budget())
        return 0;
    Files files;
    const bool clean = convert(data, size, files);
    // One byte of one BMP file changed, both chosen by the input.
    uint32_t choice = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        choice = (choice ^ data[i]) * 16777619u;
    std::vector<std::string> pictures;
    for (const auto& [path, bytes] : files)
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".bmp") == 0 && !bytes.empty())
            pictures.push_back(path);
    std::string damaged;
    if (!pictures.empty()) {
        damaged = pictures[choice % pictures.size()];
        std::vector<uint8_t>& bmp = files[damaged];
        bmp[(choice >> 8) % bmp.size()] ^= uint8_t(1 + (choice >> 24) % 255);
    }

    MemoryFiles edited(files);
    Collecting reporter;
    kit::ProblemLog problems(reporter);
    kit::Repacked repacked;
    {
        const fuzzkit::AllocationWatch watch(cost.memory * 4 + (size_t(8) << 20));
        repacked = kit::repack_container({data, size}, "w/pic", edited, {}, problems);
    }
    for (const kit::Problem& problem : reporter.problems)
        KIT_CHECK(!problem.status.ok());
    KIT_CHECK(repacked.writable || repacked.bytes.empty());
    KIT_CHECK(repacked.writable || !reporter.problems.empty());
    if (repacked.writable) {
        // The other files as they were; the damaged one with its pixels,
        // not the bytes of its headers that no reader takes.
        // An item that did not convert before is kept as stored, and
        // converts no better now.
        Files again;
        KIT_CHECK(convert(repacked.bytes.data(), repacked.bytes.size(), again) == clean);
        KIT_CHECK(again.size() == files.size());
        for (const auto& [path, bytes] : files) {
            KIT_CHECK(again.count(path) == 1);
            if (path != damaged) {
                KIT_CHECK(again[path] == bytes);
                continue;
            }
            kit::EditedTarget target;
            const kit::EditedPicture want = kit::read_edited_picture(bytes.data(), bytes.size(), target);
            // An embedded BMP file is stored as it is, whatever it holds.
            if (!want.ok()) {
                KIT_CHECK(again[path] == bytes);
                continue;
            }
            const kit::EditedPicture got = kit::read_edited_picture(again[path].data(), again[path].size(), target);
            KIT_CHECK(want.ok() && got.ok() && want.width == got.width && want.height == got.height &&
                           want.pixels.size() == got.pixels.size() &&
                           std::equal(want.pixels.data(), want.pixels.data() + want.pixels.size(), got.pixels.data()));
        }
    }
    return 0;
}
