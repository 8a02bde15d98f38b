// The command line of the converter, shared by both editions' programs:
// what the programs' one skeleton (program/program.h) runs for rorerar.
#pragma once

#include "containers/edition.h"
#include "program/program.h"

namespace kit {

// The edition's banner and usage, and its conversion of one input.
Program rorerar_program(Edition edition);

} // namespace kit
