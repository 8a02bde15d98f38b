#include "extractor/zt_archive.h"

#include <algorithm>
#include <cstring>

#include "common/byte_buffer.h"
#include "common/inflate.h"
#include "common/strings.h"

namespace kit {

namespace {

constexpr size_t name_offset = 16;
constexpr size_t name_size = 260;
constexpr size_t packed_size_offset = 276;
constexpr size_t unpacked_size_offset = 280;

} // namespace

ZtEntryHeader parse_zt_entry_header(const uint8_t* bytes)
{
    ZtEntryHeader header;
    const char* name = reinterpret_cast<const char*>(bytes + name_offset);
    header.entry_name.assign(name, std::find(name, name + name_size, '\0'));
    header.packed_size = load_le32(bytes + packed_size_offset);
    header.unpacked_size = load_le32(bytes + unpacked_size_offset);
    return header;
}

std::string zt_output_path(const std::string& stem, int32_t entry_index, const std::string& entry_name)
{
    std::string component = entry_name;
    std::replace(component.begin(), component.end(), '/', '_');
    std::replace(component.begin(), component.end(), '\\', '_');
    return stem + format_string("+%03d+%s", entry_index, component.c_str());
}

const char* describe_entry_error(Error error)
{
    return error == Error::truncated ? "the archive ends inside its compressed bytes" : describe(error);
}

void walk_zt_entries(ByteReader& archive, ZtVisitor& visitor)
{
    uint8_t bytes[ZT_ENTRY_HEADER_SIZE];
    for (int32_t entry_index = 0; archive.read(bytes, sizeof bytes) == sizeof bytes; ++entry_index) {
        const ZtEntryHeader header = parse_zt_entry_header(bytes);
        const uint64_t end = archive.position() + header.packed_size;
        if (!visitor.entry(archive, entry_index, header))
            return;
        if (archive.position() != end)
            archive.seek(end);
    }
}

Error inflate_zt_entry(ByteSpan packed, const ZtEntryHeader& header, uint64_t max_entry_bytes, ByteBuffer& inflated)
{
    const uint32_t declared_size = uint32_t(std::min<uint64_t>(header.unpacked_size, max_entry_bytes));
    const Error error = inflate_zlib(packed, declared_size, inflated);
    if (error == Error::stream_exceeds_declared_size && declared_size < header.unpacked_size)
        return Error::too_large;
    return error;
}

namespace {

// Writes every entry with data beside the archive.
class Extraction final : public ZtVisitor {
public:
    Extraction(const std::string& stem, OutputSink& output, ZtReporter& reporter, const ExtractOptions& options)
        : stem_(stem), output_(output), reporter_(reporter), options_(options)
    {
    }

    bool entry(ByteReader& archive, int32_t entry_index, const ZtEntryHeader& header) override
    {
        if (header.packed_size == 0)
            return true;
        auto report = [&](const Status& status, const std::string& path = {}) {
            clean_ = false;
            // A failed read reaches the walk as an early end of the archive.
            const Status failed_read = read_failure(archive);
            read_failure_reported_ = !failed_read.ok();
            reporter_.report({entry_index, header.entry_name, failed_read.ok() ? status : failed_read, path});
            return !ends_walk(status.error) && failed_read.ok();
        };
        ByteBuffer packed;
        if (const Error error = read_block(archive, header.packed_size, packed); error != Error::none)
            return report(error);
        ByteBuffer inflated;
        const Error error = inflate_zt_entry(packed.span(), header, options_.max_entry_bytes, inflated);
        packed.reset();
        if (error != Error::none)
            return report(error);
        const std::string path = zt_output_path(stem_, entry_index, header.entry_name);
        const Status status = write_whole_file(output_, path, inflated.span());
        return status.ok() || report(status, path);
    }

    // A read that failed where the walk sees only an end: at an entry header.
    void check_reads(const ByteReader& archive)
    {
        if (const Status failed_read = read_failure(archive); !failed_read.ok() && !read_failure_reported_) {
            clean_ = false;
            reporter_.report({0, {}, failed_read, {}});
        }
    }

    bool clean() const { return clean_; }

private:
    const std::string& stem_;
    OutputSink& output_;
    ZtReporter& reporter_;
    const ExtractOptions& options_;
    bool clean_ = true;
    bool read_failure_reported_ = false;
};

} // namespace

bool extract_zt_archive(ByteReader& archive, const std::string& stem, OutputSink& output, ZtReporter& reporter,
                        const ExtractOptions& options)
{
    Extraction extraction(stem, output, reporter, options);
    walk_zt_entries(archive, extraction);
    extraction.check_reads(archive);
    return extraction.clean();
}

} // namespace kit
