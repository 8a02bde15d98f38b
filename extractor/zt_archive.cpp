/*
 * Reads a ZT archive from its headers to the written files. walk_zt_entries parses one header
 * after another and lends the reader to a visitor. Extraction is the visitor that reads, inflates
 * and writes an entry, and its return value tells the walk whether to go on. The walk itself
 * returns nothing, so extract_zt_archive must ask for read failures afterwards, before it takes
 * the result.
 */
#include "extractor/zt_archive.h"

#include <algorithm>
#include <cstring>

#include "common/byte_buffer.h"
#include "common/inflate.h"
#include "common/strings.h"

namespace kit {

namespace {

constexpr size_t name_offset = 16;
// The fields adjoin: 16 + 260 = 276, 276 + 4 = 280, and 280 + 4 = 284, the whole header.
constexpr size_t name_size = 260;
constexpr size_t packed_size_offset = 276;
constexpr size_t unpacked_size_offset = 280;

} // namespace

// The caller must supply all ZT_ENTRY_HEADER_SIZE bytes; nothing here checks the length.
ZtEntryHeader parse_zt_entry_header(const uint8_t* bytes)
{
    ZtEntryHeader header;
    const char* name = reinterpret_cast<const char*>(bytes + name_offset);
    // The search is bounded by the field, so a name without a NUL takes all 260 bytes and never
    // runs into packed_size.
    header.entry_name.assign(name, std::find(name, name + name_size, '\0'));
    header.packed_size = load_le32(bytes + packed_size_offset);
    header.unpacked_size = load_le32(bytes + unpacked_size_offset);
    return header;
}

// With stem "a.zt", index 2 and name "docs\credits.txt" the path is "a.zt+002+docs_credits.txt".
// The index keeps two entries of the same name apart; from 1000 on it simply grows wider than
// three digits.
std::string zt_output_path(const std::string& stem, int32_t entry_index, const std::string& entry_name)
{
    std::string component = entry_name;
    std::replace(component.begin(), component.end(), '/', '_');
    std::replace(component.begin(), component.end(), '\\', '_');
    return stem + format_string("+%03d+%s", entry_index, component.c_str());
}

std::string zt_entry_where(int32_t entry_index, const std::string& entry_name)
{
    return format_string("entry %d (%s)", entry_index, entry_name.c_str());
}

void walk_zt_entries(ByteReader& archive, ZtVisitor& visitor)
{
    uint8_t bytes[ZT_ENTRY_HEADER_SIZE];
    // A short read ends the loop whether the archive is over or the read failed; the two are not
    // told apart here.
    for (int32_t entry_index = 0; archive.read(bytes, sizeof bytes) == sizeof bytes; ++entry_index) {
        const ZtEntryHeader header = parse_zt_entry_header(bytes);
        // Taken before the visitor moves the reader, and in 64 bits so that a large packed_size
        // does not wrap.
        const uint64_t end = archive.position() + header.packed_size;
        if (!visitor.entry(archive, entry_index, header))
            return;
        // A visitor may read none or only part of the packed bytes; the next header is still found
        // from the entry's own size.
        if (archive.position() != end)
            archive.seek(end);
    }
}

Error inflate_zt_entry(ByteSpan packed, const ZtEntryHeader& header, uint64_t max_entry_bytes, ByteBuffer& inflated)
{
    // The smaller value always fits 32 bits because unpacked_size does. With unpacked_size 5000
    // and a limit of 1000 the stream may yield 1000 bytes, and exceeding that is too_large; with
    // unpacked_size 500 the same overrun stays stream_exceeds_declared_size, as the header itself
    // was wrong.
    const uint32_t declared_size = uint32_t(std::min<uint64_t>(header.unpacked_size, max_entry_bytes));
    const Error error = inflate_zlib(packed, declared_size, inflated);
    if (error == Error::stream_exceeds_declared_size && declared_size < header.unpacked_size)
        return Error::too_large;
    return error;
}

Error inflate_zt_entry_into(ByteSpan packed, const ZtEntryHeader& header, uint64_t max_entry_bytes,
                            uint8_t* destination, size_t capacity, size_t& produced)
{
    const uint32_t declared_size = uint32_t(std::min<uint64_t>(header.unpacked_size, max_entry_bytes));
    uint64_t arrived = 0;
    const Error error = inflate_zlib_into(packed, declared_size, destination, capacity, arrived);
    if (error == Error::stream_exceeds_declared_size && declared_size < header.unpacked_size)
        return Error::too_large;
    // Set on success and on other errors alike; only the too_large return leaves produced
    // untouched.
    produced = size_t(arrived);
    return error;
}

namespace {

// Writes every entry with data beside the archive.
class Extraction final : public ZtVisitor {
public:
    Extraction(const ByteReader& archive, const std::string& stem, OutputSink& output, Reporter& reporter,
               const ExtractOptions& options)
        : stem_(stem), output_(output), problems_(archive, reporter), options_(options)
    {
    }

    bool entry(ByteReader& archive, int32_t entry_index, const ZtEntryHeader& header) override
    {
        if (header.packed_size == 0)
            return true;
        const std::string where = zt_entry_where(entry_index, header.entry_name);
        ByteBuffer packed;
        if (const Error error = read_block(archive, header.packed_size, packed); error != Error::none) {
            // An archive that ends early ends inside these packed bytes.
            const Error read_error = error == Error::truncated ? Error::archive_truncated : error;
            // report's result goes through ends_walk, so the kind of problem decides whether later
            // entries are still tried.
            return !ends_walk(problems_.report(where, read_error));
        }
        ByteBuffer inflated;
        const Error error = inflate_zt_entry(packed.span(), header, options_.max_entry_bytes, inflated);
        packed.reset();
        if (error != Error::none)
            return !ends_walk(problems_.report(where, error));
        const std::string path = zt_output_path(stem_, entry_index, header.entry_name);
        return !ends_walk(problems_.report(where, write_whole_file(output_, path, inflated.span()), path));
    }

    // A read that failed where the walk sees only an end: at an entry header.
    void check_reads() { problems_.check_reads(); }

    bool clean() const { return !problems_.reported(); }

private:
    const std::string& stem_;
    OutputSink& output_;
    ProblemLog problems_;
    const ExtractOptions& options_;
};

} // namespace

bool extract_zt_archive(ByteReader& archive, const std::string& stem, OutputSink& output, Reporter& reporter,
                        const ExtractOptions& options)
{
    Extraction extraction(archive, stem, output, reporter, options);
    walk_zt_entries(archive, extraction);
    // Must follow the walk and precede clean(), or a read failure at a header would pass for a
    // normal end.
    extraction.check_reads();
    return extraction.clean();
}

} // namespace kit
