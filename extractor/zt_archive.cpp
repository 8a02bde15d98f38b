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

bool extract_zt_archive(ByteReader& archive, const std::string& stem, OutputSink& output, ZtReporter& reporter,
                        const ExtractOptions& options)
{
    bool clean = true;
    uint8_t bytes[ZT_ENTRY_HEADER_SIZE];
    for (int32_t entry_index = 0; archive.read(bytes, sizeof bytes) == sizeof bytes; ++entry_index) {
        const ZtEntryHeader header = parse_zt_entry_header(bytes);
        if (header.packed_size == 0)
            continue;

        auto report = [&](const Status& status, const std::string& path = {}) {
            clean = false;
            // A failed read reaches the walk as an early end of the archive.
            const Status failed_read = read_failure(archive);
            reporter.report({entry_index, header.entry_name, failed_read.ok() ? status : failed_read, path});
        };
        ByteBuffer packed;
        if (const Error error = read_block(archive, header.packed_size, packed); error != Error::none) {
            report(error);
            if (ends_walk(error) || !read_failure(archive).ok())
                return false;
            continue;
        }
        const uint32_t declared_size = uint32_t(std::min<uint64_t>(header.unpacked_size, options.max_entry_bytes));
        ByteBuffer inflated;
        Error error = inflate_zlib(packed.span(), declared_size, inflated);
        if (error == Error::stream_exceeds_declared_size && declared_size < header.unpacked_size)
            error = Error::too_large;
        packed.reset();
        if (error != Error::none) {
            report(error);
            continue;
        }
        const std::string path = zt_output_path(stem, entry_index, header.entry_name);
        const Status status = write_whole_file(output, path, inflated.span());
        if (!status.ok()) {
            report(status, path);
            if (ends_walk(status.error))
                return false;
        }
    }
    // The walk also ends where a read of an entry header fails.
    if (const Status failed_read = read_failure(archive); !failed_read.ok()) {
        reporter.report({0, {}, failed_read, {}});
        return false;
    }
    return clean;
}

} // namespace kit
