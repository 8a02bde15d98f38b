// The command line of the converter, shared by both editions' programs.
#pragma once

#include "converter/edition.h"

namespace kit {

// Converts the one input named on the command line; returns the exit status.
int run_rorerar(int argc, char** argv, Edition edition);

} // namespace kit
