// The extraction of a ZT archive: every entry with data as a file beside it.
#include "common/byte_buffer.h"
#include "extractor/zt_archive.h"

namespace kit {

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
    extraction.check_reads();
    return extraction.clean();
}

} // namespace kit
