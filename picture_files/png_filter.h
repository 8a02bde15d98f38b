// The filters of PNG rows, and libpng's choice of one per row.
//
// A filtered row is its filter type byte and, for every byte x of the row,
// x minus a prediction, modulo 256. The prediction comes from a, the byte
// one pixel to the left (pixel_bytes before x), b, the byte above, and c,
// the byte above a; each is 0 outside the picture.
//
//   0 None   nothing        1 Sub    a        2 Up   b
//   3 Average floor((a + b) / 2)              4 Paeth the one of a, b, c
//                                               nearest to a + b - c, on
//                                               ties a before b before c
//
// libpng's choice, its default for 8-bit grey and colour pictures: the
// filter whose bytes, read as signed, have the least sum of absolute
// values; on ties the lower type. Pictures of one row use only None and
// Sub, those of one column only None and Up, as libpng does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/simd.h"

namespace kit {

// Bytes that must be readable, and 0, in front of a row and of its row
// above handed to a PngRowFilter: the left edge of the picture.
constexpr size_t PNG_FILTER_MARGIN = 32;

// The filters that a picture of width by height pixels may use, a bit
// (1 << type) for each.
unsigned png_filters_for(uint32_t width, uint32_t height);

// Filters the row of row_bytes bytes at row, whose row above is at prior
// (all 0 for the first row), into out: the type byte, then row_bytes
// bytes, with the best of the filters whose bits are set in allowed (at
// least one). pixel_bytes is 1 to 4. Returns the type.
using PngRowFilter = uint8_t (*)(const uint8_t* row, const uint8_t* prior, size_t row_bytes, size_t pixel_bytes,
                                 unsigned allowed, uint8_t* out);

// The filter of the level, at most best_simd_level(); all give the same
// bytes.
PngRowFilter png_row_filter(SimdLevel level = best_simd_level());

} // namespace kit
