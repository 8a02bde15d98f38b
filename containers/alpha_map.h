// An alpha map: one zlib stream of one byte per pixel, top row first.
#pragma once

#include <cstdint>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "containers/walk_item.h"

namespace kit {

// Inflates an alpha map's packed stream, which packed holds (the caller has
// read it), to the first width * height bytes: the map, top row first.
//   truncated (packed holds less than the packed size), too_large (more
//   than max_bytes), picture_size_overflows, errors of inflate_zlib,
//   alpha_map_too_short
Error inflate_alpha_map(ByteSpan packed, const WalkItem& item, uint64_t max_bytes, ByteBuffer& map);

} // namespace kit
