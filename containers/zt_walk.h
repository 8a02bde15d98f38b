// ZT archives: a bare sequence of entries with no file header, magic, count
// or directory. Each entry is a 284-byte header followed by packed_size
// bytes of one zlib stream:
//
//     0  16 bytes not interpreted
//    16  260-byte name, ended by the first NUL (all 260 bytes without one)
//   276  packed_size   (little-endian 32-bit; 0: an entry without data)
//   280  unpacked_size (little-endian 32-bit)
//
// The archive ends where fewer than 284 bytes remain.
// docs/formats.md walks through an entry of the bundled sample byte by byte.
#pragma once

#include <cstdint>
#include <string>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "base/input.h"

namespace kit {

constexpr size_t ZT_ENTRY_HEADER_SIZE = 284;

struct ZtEntryHeader {
    std::string entry_name; // up to its first NUL
    uint32_t packed_size = 0;
    uint32_t unpacked_size = 0;
};

ZtEntryHeader parse_zt_entry_header(const uint8_t* bytes);

// An entry without data has no file: the extractor writes none.
inline bool zt_entry_has_data(const ZtEntryHeader& header)
{
    return header.packed_size != 0;
}

// How a problem names the entry: "entry 3 (name)", the stored name as it is.
std::string zt_entry_where(int32_t entry_index, const std::string& entry_name);

class ZtVisitor {
public:
    virtual ~ZtVisitor() = default;
    // The archive stands at the entry's packed bytes; the visitor may read
    // them. Returns whether the walk goes on, which it then does behind the
    // packed bytes.
    virtual bool entry(ByteReader& archive, int32_t entry_index, const ZtEntryHeader& header) = 0;
};

// Hands every entry header of the archive, from its start, to the visitor;
// ends where fewer than 284 bytes remain, or where the visitor stops it.
// Returns read_failed, with the reader's errno, when the read of an entry
// header failed; else ok.
Status walk_zt_entries(ByteReader& archive, ZtVisitor& visitor);

// Inflates an entry's packed bytes: too_large when they inflate to more than
// max_entry_bytes, which is less than the declared size; else the errors of
// inflate_zlib.
Error inflate_zt_entry(ByteSpan packed, const ZtEntryHeader& header, uint64_t max_entry_bytes, ByteBuffer& inflated);

// The same straight into the capacity bytes at destination, as
// inflate_zlib_into: produced above capacity means that the entry did not
// fit, and only its first capacity bytes were written.
Error inflate_zt_entry_into(ByteSpan packed, const ZtEntryHeader& header, uint64_t max_entry_bytes,
                            uint8_t* destination, size_t capacity, size_t& produced);

} // namespace kit
