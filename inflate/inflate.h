// The one inflation routine of the kit: a whole zlib stream (RFC 1950) in
// memory to a whole buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_buffer.h"
#include "base/error.h"

namespace kit {

// Deflate produces at most 1032 bytes for each byte of its input (a 258-byte
// match in two bits), so no stream needs a larger buffer than this.
constexpr uint64_t max_inflated_size(uint64_t packed_size) { return packed_size * 1032; }

// Inflates packed into a new buffer of at most declared_size bytes; the
// buffer's size is then the number of bytes produced. Of a stream longer
// than keep_limit, only the first keep_limit bytes are kept; the rest is
// still inflated and checked, then dropped. The buffer is never larger than
// keep_limit, nor than the largest of the bytes it keeps, 32 times the
// packed size and 1 MiB (up to which it is taken at once for the most the
// stream can produce): a declared size far above what the stream really
// produces allocates nothing for the rest.
//   stream_damaged               the bytes are not one complete zlib stream
//   stream_exceeds_declared_size the stream holds more than declared_size
//   out_of_memory                the buffer cannot be allocated
Error inflate_zlib(ByteSpan packed, uint32_t declared_size, ByteBuffer& inflated, uint64_t keep_limit = UINT64_MAX);

// Inflates packed straight into the capacity bytes at destination, checking
// the whole stream as inflate_zlib does, and sets produced to the bytes that
// it inflates to. When that is more than capacity (but within
// declared_size), only the first capacity bytes are written and the result
// is none: the caller tells the two apart by produced. Nothing is allocated
// but a small window for a stream that does not fit.
//   stream_damaged, stream_exceeds_declared_size, out_of_memory
Error inflate_zlib_into(ByteSpan packed, uint32_t declared_size, uint8_t* destination, size_t capacity,
                        uint64_t& produced);

// Inflates up to size bytes from the start of packed into destination and
// returns how many arrived; the rest of the stream is neither inflated nor
// checked.
size_t inflate_prefix(ByteSpan packed, uint8_t* destination, size_t size);

} // namespace kit
