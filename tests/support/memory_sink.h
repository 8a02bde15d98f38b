// Outputs and problems collected in memory, and an input that fails on
// demand, for tests of the walks.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/input.h"
#include "base/report.h"
#include "converter/conversion.h"
#include "extractor/extraction.h"
#include "output/output_sink.h"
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

// Bytes in memory whose reading fails with error at fail_at, as a disk that
// cannot read a sector: the bytes before it arrive, nothing after.
class FailingReader final : public kit::ByteReader {
public:
    FailingReader(const Bytes& bytes, uint64_t fail_at, int error = EIO)
        : bytes_(bytes), fail_at_(std::min<uint64_t>(fail_at, bytes.size())), error_(error)
    {
    }
    size_t read(uint8_t* destination, size_t size) override
    {
        if (failed_ || position_ >= bytes_.size())
            return 0;
        const uint64_t end = std::min<uint64_t>(position_ + size, bytes_.size());
        const uint64_t stop = position_ < fail_at_ ? std::min(end, fail_at_) : position_;
        failed_ = stop < end;
        const size_t count = size_t(stop - position_);
        std::memcpy(destination, bytes_.data() + position_, count);
        position_ += count;
        return count;
    }
    void seek(uint64_t position) override { position_ = position; }
    uint64_t position() const override { return position_; }
    uint64_t remaining() const override { return position_ < bytes_.size() ? bytes_.size() - position_ : 0; }
    int read_error() const override { return failed_ ? error_ : 0; }

private:
    const Bytes& bytes_;
    uint64_t fail_at_;
    int error_;
    uint64_t position_ = 0;
    bool failed_ = false;
};

class RecordingReporter final : public kit::Reporter {
public:
    void report(const kit::Problem& problem) override { problems.push_back(problem); }
    std::vector<kit::Problem> problems;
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
