// One run of the converter over one input: where it reads, where it writes,
// whom it tells about problems (base/report.h), and what it allows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/input.h"
#include "base/report.h"
#include "containers/edition.h"
#include "output/output_sink.h"

namespace kit {

struct ConvertOptions {
    Edition edition = Edition::v1_04;
    // Largest picture, canvas, expanded sequence or alpha map in bytes. The
    // format's own limit is 32 bits; smaller values keep test runs small.
    uint64_t max_picture_bytes = UINT32_MAX;
    // Pictures and alpha maps as PNG files, name + ".png", instead of BMP
    // files (picture_files/png_output.h).
    bool png = false;
};

enum class ConvertResult {
    clean,           // everything converted
    problems,        // something was reported
    not_a_container, // neither "HG-3" nor "HG-2"
};

// The names, prefix included, under which convert_input would write the
// outputs of the input, read from its headers and from the first and last
// bytes of each embedded file, which tell its type; none for what is no
// container.
std::vector<std::string> list_output_names(ByteReader& input, const std::string& prefix,
                                           const ConvertOptions& options);

// Reads the magic at the start of the input and converts what it names.
ConvertResult convert_input(ByteReader& input, const std::string& prefix, OutputSink& output, Reporter& reporter,
                            const ConvertOptions& options);

} // namespace kit
