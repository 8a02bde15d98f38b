/*
 * Walks an archive's entries with one of two visitors: one reads, inflates and writes each entry
 * with data, the other only collects output paths. Both apply the same has-data test and build
 * paths with zt_output_path, so the listing matches what extraction would name. An entry
 * callback's result tells the walk whether to go on.
 */
#include "extractor/extraction.h"

#include "base/byte_buffer.h"
#include "containers/entry_names.h"
#include "containers/zt_walk.h"

namespace kit {

namespace {

// Writes every entry with data beside the archive.
class Extraction final : public ZtVisitor {
public:
    Extraction(const std::string& prefix, OutputSink& output, Reporter& reporter, const ExtractOptions& options)
        : prefix_(prefix), output_(output), problems_(reporter), options_(options)
    {
    }

    bool entry(ByteReader& archive, int32_t entry_index, const ZtEntryHeader& header) override
    {
        if (!zt_entry_has_data(header))
            return true;
        const std::string where = zt_entry_where(entry_index, header.entry_name);
        ByteBuffer packed;
        if (const Error error = read_block(archive, header.packed_size, packed); error != Error::none) {
            // An archive that ends early ends inside these packed bytes.
            return problems_.goes_on(where,
                                     read_status(archive, error == Error::truncated ? Error::archive_truncated : error));
        }
        ByteBuffer inflated;
        const Error error = inflate_zt_entry(packed.span(), header, options_.max_entry_bytes, inflated);
        // The packed bytes are no longer needed once inflated, so they are dropped before the
        // write rather than held through it.
        packed.reset();
        if (error != Error::none)
            return problems_.goes_on(where, error);
        const std::string path = zt_output_path(prefix_, entry_index, header.entry_name);
        return problems_.goes_on(where, write_whole_file(output_, path, inflated.span()), path);
    }

    // The failure of a read that ended the walk at an entry header.
    void report_walk(const Status& walked) { problems_.report({}, walked); }

    bool clean() const { return !problems_.reported(); }

private:
    // Held by reference, like the options: both must outlive the visitor, which lives only within
    // extract_zt_archive's call.
    const std::string& prefix_;
    OutputSink& output_;
    ProblemLog problems_;
    const ExtractOptions& options_;
};

// Names every entry with data.
class EntryNames final : public ZtVisitor {
public:
    EntryNames(const std::string& prefix, std::vector<std::string>& names) : prefix_(prefix), names_(names) {}

    bool entry(ByteReader&, int32_t entry_index, const ZtEntryHeader& header) override
    {
        if (zt_entry_has_data(header))
            names_.push_back(zt_output_path(prefix_, entry_index, header.entry_name));
        return true;
    }

private:
    const std::string& prefix_;
    std::vector<std::string>& names_;
};

} // namespace

std::vector<std::string> list_zt_output_names(ByteReader& archive, const std::string& prefix)
{
    std::vector<std::string> names;
    EntryNames visitor(prefix, names);
    // The walk's status is not passed on: if a header read fails, the list holds the entries seen
    // until then.
    walk_zt_entries(archive, visitor);
    return names;
}

bool extract_zt_archive(ByteReader& archive, const std::string& prefix, OutputSink& output, Reporter& reporter,
                        const ExtractOptions& options)
{
    Extraction extraction(prefix, output, reporter, options);
    // The walk's own status must be reported before clean() is asked, or a failed header read
    // would not count in the result.
    extraction.report_walk(walk_zt_entries(archive, extraction));
    return extraction.clean();
}

} // namespace kit
