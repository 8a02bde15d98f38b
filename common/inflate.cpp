#include "common/inflate.h"

#include <algorithm>
#include <zlib.h>

namespace kit {

Error inflate_zlib(ByteSpan packed, uint32_t declared_size, ByteBuffer& inflated)
{
    inflated.reset();
    const uint64_t capacity = std::min<uint64_t>(declared_size, max_inflated_size(packed.size));
    if (!inflated.allocate(size_t(capacity)))
        return Error::out_of_memory;

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        inflated.reset();
        return Error::out_of_memory;
    }
    // zlib counts in 32-bit units; the kit's sizes are 32-bit, but a packed
    // block read from a large file may be longer.
    stream.next_in = const_cast<Bytef*>(packed.data);
    stream.avail_in = uInt(std::min<size_t>(packed.size, UINT32_MAX));
    stream.next_out = inflated.data();
    stream.avail_out = uInt(capacity);
    int result = inflate(&stream, Z_FINISH);
    const size_t produced = size_t(stream.total_out);
    bool exceeds = false;
    if (result == Z_BUF_ERROR && stream.avail_out == 0) {
        // Out of room: find out whether the stream really has more to give.
        uint8_t probe;
        stream.next_out = &probe;
        stream.avail_out = 1;
        result = inflate(&stream, Z_FINISH);
        exceeds = stream.avail_out == 0;
    }
    inflateEnd(&stream);

    if (result == Z_STREAM_END && !exceeds) {
        inflated.shrink(produced);
        return Error::none;
    }
    inflated.reset();
    if (exceeds)
        return Error::stream_exceeds_declared_size;
    if (result == Z_MEM_ERROR)
        return Error::out_of_memory;
    return Error::stream_damaged;
}

} // namespace kit
