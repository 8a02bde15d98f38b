// The fastest inflater of the machine for the floor programs: libdeflate
// when it is there, zlib otherwise. One decompressor for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef BENCH_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace bench {

class Inflater {
public:
#ifdef BENCH_LIBDEFLATE
    Inflater() : decompressor_(libdeflate_alloc_decompressor()) {}
    ~Inflater() { libdeflate_free_decompressor(decompressor_); }
#else
    Inflater() = default;
#endif
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates one whole zlib stream into out, which holds size bytes.
    bool inflate(const uint8_t* packed, size_t packed_size, uint8_t* out, size_t size, size_t& produced)
    {
#ifdef BENCH_LIBDEFLATE
        return decompressor_ &&
               libdeflate_zlib_decompress(decompressor_, packed, packed_size, out, size, &produced) ==
                   LIBDEFLATE_SUCCESS;
#else
        uLongf length = uLongf(size);
        const bool ok = uncompress(out, &length, packed, uLong(packed_size)) == Z_OK;
        produced = size_t(length);
        return ok;
#endif
    }

private:
#ifdef BENCH_LIBDEFLATE
    libdeflate_decompressor* decompressor_;
#endif
};

} // namespace bench
