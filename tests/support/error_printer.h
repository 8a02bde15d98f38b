// Lets GoogleTest print an Error by its phrase rather than as raw bytes.
#pragma once

#include <ostream>

#include "base/error.h"

namespace kit {

inline void PrintTo(Error error, std::ostream* out) { *out << describe(error); }

} // namespace kit
