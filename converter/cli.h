// The command line of the converter, shared by both editions' programs:
// what the programs' one skeleton (common/program.h) runs for rorerar.
#pragma once

#include "common/program.h"
#include "converter/edition.h"

namespace kit {

// The edition's banner and usage, and its conversion of one input.
Program rorerar_program(Edition edition);

} // namespace kit
