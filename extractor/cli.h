// The command line of the extractor: what the programs' one skeleton
// (program/program.h) runs for zadero.
#pragma once

#include "program/program.h"

namespace kit {

// The banner and usage, and the extraction of one input.
Program zadero_program();

} // namespace kit
