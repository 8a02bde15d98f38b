// The command line of the converter, shared by both editions' programs:
// what the programs' one skeleton (program/program.h) runs for rorerar.
#pragma once

#include <string>

#include "containers/edition.h"
#include "program/program.h"

namespace kit {

// The edition's banner and usage, and its conversion of one input.
Program rorerar_program(Edition edition);

// A file found in a folder is an input when its first four bytes are a
// container's magic, whatever its name. One that cannot be opened or read
// is taken too, so that its turn tells why.
bool is_container_file(const std::string& path, const std::string& name);

} // namespace kit
