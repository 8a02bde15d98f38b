// The handles of the C interface, which the decoding side (rorerar.cpp)
// makes and the repacking side (rorerar_pack.cpp) borrows from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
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

// Runs the body of an entry point; memory that runs out anywhere inside is
// a result like any other.
template <class Body>
rorerar_result guarded(Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return RORERAR_OUT_OF_MEMORY;
    } catch (...) {
        return RORERAR_UNKNOWN_ERROR;
    }
}

// A caller's sized structure (its first field its size) over out's
// defaults: at least first_size bytes, and the bytes of a newer header
// than this library's 0, their meaning unknown here.
template <class Sized>
bool take_sized(const Sized* given, size_t first_size, Sized& out)
{
    if (!given)
        return true;
    const size_t size = given->size;
    if (size < first_size)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(given);
    for (size_t i = sizeof out; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    std::memcpy(&out, given, std::min(size, sizeof out));
    out.size = sizeof out;
    return true;
}

} // namespace kit
