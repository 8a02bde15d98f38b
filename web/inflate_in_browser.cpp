// The web build has no zlib: the browser inflates every stream before the
// decoding stages see it (rorerar.js), so the kit's own inflation routine
// is never called there. These definitions only complete the link of the
// walks, which name it.
#include "inflate/inflate.h"

namespace kit {

Error inflate_zlib(ByteSpan, uint32_t, ByteBuffer& inflated, uint64_t)
{
    inflated.reset();
    return Error::stream_damaged;
}

size_t inflate_prefix(ByteSpan, uint8_t*, size_t)
{
    return 0;
}

} // namespace kit
