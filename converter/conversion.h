// One run of the converter over one input: where it reads, where it writes,
// whom it tells about problems, and what it allows.
#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"
#include "common/file_io.h"
#include "converter/edition.h"

namespace kit {

struct ConvertOptions {
    Edition edition = Edition::v1_04;
    // Largest picture, canvas, expanded sequence or alpha map in bytes. The
    // format's own limit is 32 bits; smaller values keep test runs small.
    uint64_t max_picture_bytes = UINT32_MAX;
};

// Something that went wrong with one item of the input, or with an output.
struct Problem {
    std::string where;       // "frame 0, tag 2"; empty for output failures
    Status status;
    std::string output_path; // for open_failed and write_failed
    // not_regular_file and read_failed concern the input, and carry neither.
};

class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void report(const Problem& problem) = 0;
};

enum class ConvertResult {
    clean,           // everything converted
    problems,        // something was reported
    not_a_container, // neither "HG-3" nor "HG-2"
};

// Reads the magic at the start of the input and converts what it names.
ConvertResult convert_input(ByteReader& input, const std::string& prefix, OutputSink& output, Reporter& reporter,
                            const ConvertOptions& options);

} // namespace kit
