// The handles of the C interface, which the decoding side (rorerar.cpp)
// makes and the repacking side (rorerar_pack.cpp) borrows from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/error.h"
#include "containers/catalogue.h"
#include "rorerar.h"

struct rorerar_image {
    std::vector<uint8_t> owned; // the file's bytes, for rorerar_open_file
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t edition = RORERAR_EDITION_1_04;
    uint64_t max_picture_bytes = RORERAR_DEFAULT_MAX_BYTES;
    kit::Catalogue catalogue;
};

struct rorerar_archive {
    std::vector<uint8_t> owned;
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint64_t max_entry_bytes = RORERAR_DEFAULT_MAX_BYTES;
    kit::Catalogue catalogue;
};

namespace kit {

// The result code of an error, from the one list of errors (KIT_ERRORS);
// RORERAR_UNKNOWN_ERROR for those that the library never gives.
rorerar_result result_of(Error error);

} // namespace kit
