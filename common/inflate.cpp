#include "common/inflate.h"

#include <algorithm>
#include <zlib.h>

namespace kit {

Error inflate_zlib(ByteSpan packed, uint32_t declared_size, ByteBuffer& inflated, uint64_t keep_limit)
{
    inflated.reset();
    const uint64_t producible = std::min<uint64_t>(declared_size, max_inflated_size(packed.size));
    const uint64_t capacity = std::min(producible, keep_limit);
    if (!inflated.allocate(size_t(capacity)))
        return Error::out_of_memory;

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        inflated.reset();
        return Error::out_of_memory;
    }
    // Packed sizes are 32-bit in every format of the kit.
    stream.next_in = const_cast<Bytef*>(packed.data);
    stream.avail_in = uInt(std::min<size_t>(packed.size, UINT32_MAX));
    stream.next_out = inflated.data();
    stream.avail_out = uInt(capacity);
    int result = inflate(&stream, Z_FINISH);

    // Bytes past the kept ones still have to inflate, and within the
    // declared size, but they are dropped.
    uint8_t scratch[16384];
    while (result == Z_BUF_ERROR && stream.avail_out == 0 && stream.total_out < declared_size) {
        stream.next_out = scratch;
        stream.avail_out = uInt(std::min<uint64_t>(sizeof scratch, declared_size - stream.total_out));
        result = inflate(&stream, Z_FINISH);
    }
    const uint64_t produced = stream.total_out;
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
        inflated.shrink(size_t(std::min(produced, capacity)));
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
