// The zlib streams of a block (RFC 1950): a two-byte header, deflate data
// and the Adler-32 of the inflated bytes, made in one call from bytes held
// whole, by libdeflate where the build has it, else by zlib.
#pragma once

#include <cstdint>

#include "base/byte_buffer.h"
#include "base/error.h"

namespace kit {

// Compression levels as zlib counts them, 0 (stored) to 9, and libdeflate's
// slower, smaller 10 to 12, which zlib takes as 9.
constexpr int MIN_DEFLATE_LEVEL = 0;
constexpr int MAX_DEFLATE_LEVEL = 12;
constexpr int DEFAULT_DEFLATE_LEVEL = 6;

// Deflates input into packed, a new buffer that holds the whole stream:
//   invalid_argument  level outside MIN_DEFLATE_LEVEL to MAX_DEFLATE_LEVEL
//   out_of_memory     the buffer or the compressor cannot be allocated
Error deflate_zlib(ByteSpan input, int level, ByteBuffer& packed);

} // namespace kit
