// Names of the extractor's outputs.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// The output path of an entry: prefix "+%03d+" name, every "/" and "\" of
// the name made "_" so that the file lands beside the archive. On Windows a
// stored name that is not UTF-8 is read in the ANSI code page first.
std::string zt_output_path(const std::string& prefix, int32_t entry_index, const std::string& entry_name);

} // namespace kit
