// The command lines of the repacking programs: what the programs' one
// skeleton (program/program.h) runs for rorerar-pack and zadero-pack.
#pragma once

#include "program/program.h"

namespace kit {

// Repacks HG-3 and HG-2 containers with the files that rorerar wrote.
Program rorerar_pack_program();

// Repacks ZT archives with the files that zadero wrote.
Program zadero_pack_program();

} // namespace kit
