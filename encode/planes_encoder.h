// The expanded sequence of a picture, the inverse of the second decoding
// stage (decode/planes.h): rows to differences, differences to zigzag
// bytes, zigzag bytes to four bit planes.
//
// The sequence holds the rows bottom row first, width * bytes_per_pixel
// bytes each, unpadded. Each byte of the first row becomes its difference
// from the byte one pixel to its left (the first pixel's bytes stay as they
// are), each byte of a later row its difference from the byte at the same
// place in the row before, the row below it in the picture. A difference d
// (a byte, counted modulo 256) is written in zigzag form, 0, -1, 1, -2 ...
// as 0, 1, 2, 3 ...: 2d for d below 128, 511 - 2d from 128 on.
// Zeros follow the rows up to T, the length of the sequence, a multiple of
// 4 and at least 4: the bytes then form T / 4 = q whole groups of four, and
// the byte at p * q + k of plane p takes bit pair j of byte j of group k
// into its bits 2j + 1 and 2j, for j from 0 to 3: bits 7-6 of each byte go
// to plane 0, bits 1-0 to plane 3. (A partial last group would take its
// upper pairs from the first bytes of the next planes, which the rows do
// not leave free.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/image_block.h"

namespace kit {

// How the caller's rows lie in memory: the sequence wants the bottom row
// first, as a BMP file holds them (and as the decoder gives them).
enum class RowOrder { bottom_up, top_down };

// A picture's rows as the caller holds them: the first row in memory at
// first, each next one stride bytes further on.
struct SourceRows {
    const uint8_t* first = nullptr;
    size_t stride = 0;
    RowOrder order = RowOrder::bottom_up;
};

// T for rows of rows_bytes bytes: rounded up to a multiple of 4, at least 4
// (a gamma code has no 0).
constexpr uint64_t expanded_length_for(uint64_t rows_bytes)
{
    return rows_bytes < 4 ? 4 : (rows_bytes + 3) & ~uint64_t(3);
}

// Writes the expanded_length_for(width * height * bytes_per_pixel) bytes of
// the sequence of the rows to sequence. The geometry's depth is 1 to 4
// bytes and the rows are whole: the caller has checked both.
void encode_planes(const SourceRows& rows, const PictureGeometry& geometry, uint8_t* sequence);

} // namespace kit
