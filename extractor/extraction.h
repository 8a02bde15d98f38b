// One run of the extractor over one archive: where it reads, where it
// writes, whom it tells about problems (base/report.h), and what it
// allows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/input.h"
#include "base/report.h"
#include "output/output_sink.h"

namespace kit {

struct ExtractOptions {
    // Largest inflated entry; smaller than the format's 32 bits in tests.
    uint64_t max_entry_bytes = UINT32_MAX;
};

// Extracts every entry with data beside the archive, named by
// zt_output_path. An entry that does not inflate is reported and skipped;
// the walk stops at an entry whose packed bytes the archive does not hold
// (archive_truncated), at a read that fails and at an output that cannot be
// written.
// Returns whether nothing was reported.
bool extract_zt_archive(ByteReader& archive, const std::string& prefix, OutputSink& output, Reporter& reporter,
                        const ExtractOptions& options = {});

// The names, prefix included, under which extract_zt_archive would write
// the entries, read from their headers.
std::vector<std::string> list_zt_output_names(ByteReader& archive, const std::string& prefix);

} // namespace kit
