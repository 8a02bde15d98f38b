#include "inflate/inflate.h"

#include <algorithm>
#include <zlib.h>

#ifdef KIT_WITH_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace kit {

namespace {

// Up to this size the buffer is allocated at once for the most the stream
// can produce; above it the stream is measured first, so that the buffer
// takes only the bytes that really arrive.
constexpr uint64_t direct_capacity = uint64_t(1) << 20;

class Inflater {
public:
    explicit Inflater(ByteSpan packed)
    {
        ok_ = inflateInit(&stream_) == Z_OK;
        // zlib counts in 32-bit units; a packed block from a large file may
        // be longer, and only its first 4 GiB can matter to a 32-bit size.
        stream_.next_in = const_cast<Bytef*>(packed.data);
        stream_.avail_in = uInt(std::min<size_t>(packed.size, UINT32_MAX));
    }
    ~Inflater()
    {
        if (ok_)
            inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool ok() const { return ok_; }

    // Inflates into destination until it is full or the stream ends;
    // returns zlib's result.
    int fill(uint8_t* destination, size_t size)
    {
        stream_.next_out = destination;
        stream_.avail_out = uInt(size);
        return inflate(&stream_, Z_FINISH);
    }
    uint64_t produced() const { return stream_.total_out; }

private:
    z_stream stream_{};
    bool ok_ = false;
};

// Inflates the whole stream, keeping the first keep bytes in kept (which
// holds at least keep bytes) and dropping the rest into a window. Stops
// early once more than limit bytes arrived.
Error run_stream(ByteSpan packed, uint64_t limit, uint8_t* kept, uint64_t keep, uint64_t& produced)
{
    Inflater inflater(packed);
    if (!inflater.ok())
        return Error::out_of_memory;
    uint8_t window[16384];
    int result = keep > 0 ? inflater.fill(kept, size_t(keep)) : Z_BUF_ERROR;
    while (result == Z_BUF_ERROR || result == Z_OK) {
        const uint64_t before = inflater.produced();
        if (before > limit)
            break;
        result = inflater.fill(window, sizeof window);
        // No progress with room to spare: the packed bytes ran out.
        if (result == Z_BUF_ERROR && inflater.produced() == before)
            break;
    }
    produced = inflater.produced();
    if (produced > limit)
        return Error::stream_exceeds_declared_size;
    if (result == Z_STREAM_END)
        return Error::none;
    return result == Z_MEM_ERROR ? Error::out_of_memory : Error::stream_damaged;
}

// A stream is inflated in one pass straight into a buffer of the most it
// can produce when that buffer is no larger than this many times its
// packed size (pictures' streams stay far below); a declared size beyond
// it is measured first, as above.
constexpr uint64_t trusted_ratio = 32;

// Inflates the whole stream into destination, which holds capacity bytes,
// and sets produced to the bytes written. Returns false when the stream
// does not end within capacity bytes or fails in any way; the exact reason
// is then found the long way.
bool inflate_in_one_pass(ByteSpan packed, uint8_t* destination, size_t capacity, size_t& produced)
{
    // Only the first 4 GiB of a packed block can matter to a 32-bit size.
    const size_t packed_size = std::min<size_t>(packed.size, UINT32_MAX);
#ifdef KIT_WITH_LIBDEFLATE
    // libdeflate inflates whole buffers, about twice as fast as zlib.
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (!decompressor)
        return false;
    const libdeflate_result result =
        libdeflate_zlib_decompress(decompressor, packed.data, packed_size, destination, capacity, &produced);
    libdeflate_free_decompressor(decompressor);
    return result == LIBDEFLATE_SUCCESS;
#else
    Inflater inflater({packed.data, packed_size});
    if (!inflater.ok() || inflater.fill(destination, capacity) != Z_STREAM_END)
        return false;
    produced = size_t(inflater.produced());
    return true;
#endif
}

// The same into inflated, which holds capacity bytes, shrunk to the bytes
// produced; on false the buffer is left to the caller.
bool inflate_in_one_pass(ByteSpan packed, uint64_t capacity, ByteBuffer& inflated)
{
    size_t produced = 0;
    if (!inflate_in_one_pass(packed, inflated.data(), size_t(capacity), produced))
        return false;
    inflated.shrink(produced);
    return true;
}

} // namespace

Error inflate_zlib_into(ByteSpan packed, uint32_t declared_size, uint8_t* destination, size_t capacity,
                        uint64_t& produced)
{
    const size_t room = size_t(std::min<uint64_t>(capacity, declared_size));
    size_t arrived = 0;
    if (inflate_in_one_pass(packed, destination, room, arrived)) {
        produced = arrived;
        return Error::none;
    }
    // Too little room, or a damaged stream: the whole stream tells which.
    return run_stream(packed, declared_size, destination, room, produced);
}

Error inflate_zlib(ByteSpan packed, uint32_t declared_size, ByteBuffer& inflated, uint64_t keep_limit)
{
    inflated.reset();
    const uint64_t capacity = std::min<uint64_t>(declared_size, max_inflated_size(packed.size));
    uint64_t produced = 0;
    // The common case: everything the stream can produce is kept.
    if (keep_limit >= capacity && (capacity <= direct_capacity || capacity <= trusted_ratio * packed.size)) {
        if (!inflated.allocate(size_t(capacity)))
            return Error::out_of_memory;
        if (inflate_in_one_pass(packed, capacity, inflated))
            return Error::none;
        inflated.reset();
    }
    if (std::min(capacity, keep_limit) <= direct_capacity) {
        const uint64_t keep = std::min(capacity, keep_limit);
        if (!inflated.allocate(size_t(keep)))
            return Error::out_of_memory;
        const Error error = run_stream(packed, declared_size, inflated.data(), keep, produced);
        if (error != Error::none) {
            inflated.reset();
            return error;
        }
        inflated.shrink(size_t(std::min(produced, keep)));
        return Error::none;
    }

    // Measure first: the declared size may be far above what arrives.
    if (const Error error = run_stream(packed, declared_size, nullptr, 0, produced); error != Error::none)
        return error;
    const uint64_t keep = std::min(produced, keep_limit);
    if (!inflated.allocate(size_t(keep)))
        return Error::out_of_memory;
    // The size now known, a stream that is kept whole takes the one-pass way.
    if (keep == produced && inflate_in_one_pass(packed, keep, inflated))
        return Error::none;
    if (inflate_prefix(packed, inflated.data(), size_t(keep)) != keep) {
        inflated.reset();
        return Error::out_of_memory;
    }
    return Error::none;
}

size_t inflate_prefix(ByteSpan packed, uint8_t* destination, size_t size)
{
    Inflater inflater(packed);
    if (!inflater.ok() || size == 0)
        return 0;
    inflater.fill(destination, std::min<size_t>(size, UINT32_MAX));
    return size_t(inflater.produced());
}

} // namespace kit
