// Recognition of embedded files by their signature bytes.
#pragma once

#include <cstdint>
#include <string>

#include "common/edition.h"

namespace kit {

// The extension, with its dot, of the first known format whose signature
// data holds, or "" when none does. Edition 1.03 does not know PSD or SWF.
std::string guess_file_extension(const uint8_t* data, uint32_t length, Edition edition);

} // namespace kit
