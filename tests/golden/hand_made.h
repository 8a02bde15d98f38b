// Inputs written byte by byte, with the files that the programs must write
// for them worked out by hand from the formats: no encoder of the kit made
// either side, so a mistake that the kit's encoder and decoder share cannot
// pass them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/encoder.h"

namespace golden {

using testkit::Bytes;

struct Program {
    const char* name; // as the user types it
    const char* path;
};

// zadero for a .zt archive, both editions of rorerar for anything else.
std::vector<Program> programs_for(const std::string& input_name);

struct OutputFile {
    std::string name; // beside the input
    Bytes bytes;
};

struct HandMadeInput {
    std::string name;
    Bytes bytes;
    // Every file that each program of programs_for(name) writes, by the
    // program's name.
    std::map<std::string, std::vector<OutputFile>> outputs;
};

std::vector<HandMadeInput> hand_made_inputs();

// Bytes of whitespace-separated pairs of hexadecimal digits.
Bytes hex(const char* digits);

// A zlib stream of one stored deflate block.
Bytes stored_zlib(const Bytes& bytes);

} // namespace golden
