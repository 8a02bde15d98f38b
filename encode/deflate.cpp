/*
 * Packs a span of bytes into one zlib stream, in a buffer allocated for the worst case and then
 * shrunk to the bytes written. deflate_zlib empties the output and checks the level before it
 * calls the one back end compiled in; both back ends report their failures as out_of_memory.
 */
#include "encode/deflate.h"

#include <algorithm>
#include <zlib.h>

#ifdef KIT_WITH_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace kit {

namespace {

#ifdef KIT_WITH_LIBDEFLATE

Error deflate_with_libdeflate(ByteSpan input, int level, ByteBuffer& packed)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (!compressor)
        return Error::out_of_memory;
    // The bound holds every input, so a result of 0 (no room) cannot occur.
    const size_t bound = libdeflate_zlib_compress_bound(compressor, input.size);
    // Stays 0 if the buffer cannot be allocated, so that both failures leave by the same path,
    // after the compressor is freed.
    size_t written = 0;
    if (packed.allocate(bound))
        written = libdeflate_zlib_compress(compressor, input.data, input.size, packed.data(), bound);
    libdeflate_free_compressor(compressor);
    if (written == 0) {
        packed.reset();
        return Error::out_of_memory;
    }
    packed.shrink(written);
    return Error::none;
}

#else

Error deflate_with_zlib(ByteSpan input, int level, ByteBuffer& packed)
{
    z_stream stream{};
    // deflateInit refuses levels above 9, so 12 is passed as 9.
    if (deflateInit(&stream, std::min(level, Z_BEST_COMPRESSION)) != Z_OK)
        return Error::out_of_memory;
    const size_t bound = size_t(deflateBound(&stream, uLong(input.size)));
    if (!packed.allocate(bound)) {
        deflateEnd(&stream);
        return Error::out_of_memory;
    }
    // zlib counts in 32-bit units: both sides are handed over in pieces.
    constexpr size_t piece = UINT32_MAX;
    const uint8_t* in = input.data;
    size_t in_left = input.size;
    uint8_t* out = packed.data();
    size_t out_left = bound;
    int result = Z_OK;
    while (result == Z_OK) {
        // Refilled once zlib has used up the last piece: 5000000000 bytes go in as 4294967295,
        // then 705032705.
        if (stream.avail_in == 0 && in_left > 0) {
            stream.next_in = const_cast<Bytef*>(in);
            stream.avail_in = uInt(std::min(in_left, piece));
            in += stream.avail_in;
            in_left -= stream.avail_in;
        }
        if (stream.avail_out == 0 && out_left > 0) {
            stream.next_out = out;
            stream.avail_out = uInt(std::min(out_left, piece));
            out += stream.avail_out;
            out_left -= stream.avail_out;
        }
        // Z_FINISH waits until the last piece is handed over, as no input may follow it. For an
        // empty input the first call already finishes the stream. Any result but Z_OK, the end of
        // the stream included, leaves the loop.
        result = deflate(&stream, in_left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    const size_t written = size_t(stream.total_out);
    deflateEnd(&stream);
    // Within the bound only a failed allocation inside zlib stops it short.
    if (result != Z_STREAM_END) {
        packed.reset();
        return Error::out_of_memory;
    }
    packed.shrink(written);
    return Error::none;
}

#endif

} // namespace

Error deflate_zlib(ByteSpan input, int level, ByteBuffer& packed)
{
    // Comes before the level check, so a refused level also leaves packed empty.
    packed.reset();
    if (level < MIN_DEFLATE_LEVEL || level > MAX_DEFLATE_LEVEL)
        return Error::invalid_argument;
#ifdef KIT_WITH_LIBDEFLATE
    return deflate_with_libdeflate(input, level, packed);
#else
    return deflate_with_zlib(input, level, packed);
#endif
}

} // namespace kit
