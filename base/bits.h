// Bit counts that the zero runs' scanners share.
#pragma once

#include <cstdint>

namespace kit {

// The zero bits below the lowest set bit of a word that is not 0.
inline uint32_t count_trailing_zeros(uint64_t word)
{
#if defined(__GNUC__) || defined(__clang__)
    return uint32_t(__builtin_ctzll(word));
#else
    uint32_t count = 0;
    for (; !(word & 1); word >>= 1)
        ++count;
    return count;
#endif
}

} // namespace kit
