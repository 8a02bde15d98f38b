// The editions of the converter, built from the same sources, and the rules
// in which they differ: one row per edition in edition.cpp. Code that acts
// differently by edition asks its row, never which edition it is.
#pragma once

#include <cstdint>

#include "base/file_type.h"

namespace kit {

enum class Edition {
    v1_04, // rorerar
    v1_03, // rorerar-1.03
};

struct EditionRules {
    Edition edition;
    // The edition as the C library's options name it: 104 for 1.04.
    uint32_t number;
    // The program's name and the edition's, as --version names them.
    const char* program_name;
    const char* edition_name;
    // What the program prints above its usage line.
    const char* banner;
    // Every picture is written on its frame's canvas (decode/canvas.h), else at its
    // own size. Alpha maps keep their own size in every edition.
    bool places_on_canvas;
    // Output names end in "+x%dy%d" when an offset is not 0 (output_name.h).
    bool placement_in_names;
    // The embedded files written with an extension; others are not written.
    FileTypeSet embedded_file_types;
};

const EditionRules& edition_rules(Edition edition);

// The row whose number is given, or null when no edition has it.
const EditionRules* find_edition_rules(uint32_t number);

} // namespace kit
