// SHA-256 (FIPS 180-4), for the table of the programs' outputs.
#pragma once

#include <string>

#include "tests/support/encoder.h"

namespace testkit {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(const Bytes& bytes);

} // namespace testkit
