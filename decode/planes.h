// Second decoding stage: the expanded sequence becomes pixel rows.
//
// The sequence of length L holds four bit planes of q = L / 4 bytes each
// (plane p at positions p*q ...). Output group k (bytes 4k to 4k+3) takes
// the byte at p*q + k of every plane, for the partial last group too; output
// byte j of a group is made of bit pair j (bits 2j+1, 2j) of each plane
// byte, plane 0 giving its top two bits and plane 3 its bottom two.
// Each merged byte is a difference in zigzag form (0, -1, 1, -2 ... as
// 0, 1, 2, 3 ...). The differences of the first row predict from the byte
// one pixel to the left, those of every later row from the byte above.
// Rows are bottom row first, width * bytes_per_pixel bytes, unpadded;
// bytes past the last row keep their mapped values.
#pragma once

#include <cstdint>

#include "common/error.h"

namespace kit {

inline uint8_t zigzag_byte(uint8_t b)
{
    return uint8_t((b >> 1) ^ (b & 1 ? 0xFF : 0x00));
}

// Writes length bytes to out.
//   expanded_shorter_than_rows  height rows of width * bytes_per_pixel bytes
//                               do not fit in length bytes
Error unpack_planes(const uint8_t* expanded, uint32_t length, uint8_t* out, uint32_t width, uint32_t height,
                    uint32_t bytes_per_pixel);

} // namespace kit
