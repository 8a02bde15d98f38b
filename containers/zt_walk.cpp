/*
 * Steps through a ZT archive entry by entry and inflates packed bytes under a size limit. The walk
 * hands each parsed header to the visitor with the archive standing at the packed bytes, then
 * continues from the entry's end however much was read. It inflates nothing itself; both inflate
 * functions take the parsed header, because the limit is judged against its declared size.
 */
#include "containers/zt_walk.h"

#include <algorithm>
#include <cstring>

#include "base/byte_buffer.h"
#include "inflate/inflate.h"
#include "base/strings.h"

namespace kit {

namespace {

constexpr size_t name_offset = 16;
constexpr size_t name_size = 260;
constexpr size_t packed_size_offset = 276;
constexpr size_t unpacked_size_offset = 280;

} // namespace

ZtEntryHeader parse_zt_entry_header(const uint8_t* bytes)
{
    ZtEntryHeader header;
    const char* name = reinterpret_cast<const char*>(bytes + name_offset);
    header.entry_name.assign(name, std::find(name, name + name_size, '\0'));
    header.packed_size = load_le32(bytes + packed_size_offset);
    header.unpacked_size = load_le32(bytes + unpacked_size_offset);
    return header;
}

std::string zt_entry_where(int32_t entry_index, const std::string& entry_name)
{
    return format_string("entry %d (%s)", entry_index, entry_name.c_str());
}

Status walk_zt_entries(ByteReader& archive, ZtVisitor& visitor)
{
    uint8_t bytes[ZT_ENTRY_HEADER_SIZE];
    for (int32_t entry_index = 0; archive.read(bytes, sizeof bytes) == sizeof bytes; ++entry_index) {
        const ZtEntryHeader header = parse_zt_entry_header(bytes);
        // Taken before the visitor runs, since its reads move the position.
        const uint64_t end = archive.position() + header.packed_size;
        if (!visitor.entry(archive, entry_index, header))
            return {};
        if (archive.position() != end)
            archive.seek(end);
    }
    // A short read ends the loop at the archive's end and on a failed read alike; the reader tells
    // which it was.
    return read_failure(archive);
}

Error inflate_zt_entry(ByteSpan packed, const ZtEntryHeader& header, uint64_t max_entry_bytes, ByteBuffer& inflated)
{
    const uint32_t declared_size = uint32_t(std::min<uint64_t>(header.unpacked_size, max_entry_bytes));
    const Error error = inflate_zlib(packed, declared_size, inflated);
    // With unpacked_size 1000 and a limit of 600, the stream may fill 600 bytes; one more is
    // too_large. With a limit of 2000 the declared size itself was passed, and the error stays as
    // it is.
    if (error == Error::stream_exceeds_declared_size && declared_size < header.unpacked_size)
        return Error::too_large;
    return error;
}

Error inflate_zt_entry_into(ByteSpan packed, const ZtEntryHeader& header, uint64_t max_entry_bytes,
                            uint8_t* destination, size_t capacity, size_t& produced)
{
    const uint32_t declared_size = uint32_t(std::min<uint64_t>(header.unpacked_size, max_entry_bytes));
    uint64_t arrived = 0;
    const Error error = inflate_zlib_into(packed, declared_size, destination, capacity, arrived);
    if (error == Error::stream_exceeds_declared_size && declared_size < header.unpacked_size)
        return Error::too_large;
    // Left untouched when the limit was passed.
    produced = size_t(arrived);
    return error;
}

} // namespace kit
