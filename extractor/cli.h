// The command line of the extractor: what the programs' one skeleton
// (program/program.h) runs for zadero.
#pragma once

#include <string>

#include "program/program.h"

namespace kit {

// The banner and usage, and the extraction of one input.
Program zadero_program();

// A file found in a folder is an archive when its name ends in ".zt", in
// any case.
bool is_archive_name(const std::string& path, const std::string& name);

} // namespace kit
