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
// docs/formats.md works the bundled sample's first pixel out of its planes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error.h"
#include "base/simd.h"

namespace kit {

inline uint8_t zigzag_byte(uint8_t b)
{
    return uint8_t((b >> 1) ^ (b & 1 ? 0xFF : 0x00));
}

// expanded_shorter_than_rows when height rows of width * bytes_per_pixel
// bytes do not fit in length bytes.
Error check_rows_fit(uint32_t length, uint32_t width, uint32_t height, uint32_t bytes_per_pixel);

// The plane bytes of a range of groups: plane[p][i] is the byte that plane p
// gives to group first_group + i, for i below groups.
struct PlaneWindow {
    const uint8_t* plane[4];
    size_t first_group;
    size_t groups;
};

// Supplies the plane bytes of a sequence that is not held whole, a window
// of groups at a time, first to last.
class PlaneWindows {
public:
    virtual ~PlaneWindows() = default;
    // A window that holds group; group is never below the first group of
    // the window returned before, whose bytes may then be gone.
    virtual PlaneWindow window(size_t group) = 0;
};

// The rows of a sequence of length bytes, and the bytes past them,
// produced in order, a range of whole rows or a piece of the surplus at a
// time, so that a picture can go to its file without being held whole.
// Takes the planes a window at a time from windows, which must outlive the
// unpacker; it allocates nothing.
class PlaneUnpacker {
public:
    // level: at most best_simd_level(); the tests try each one.
    PlaneUnpacker(PlaneWindows& windows, uint32_t length, uint32_t width, uint32_t height, uint32_t bytes_per_pixel,
                  SimdLevel level = best_simd_level());

    // expanded_shorter_than_rows when the rows do not fit in the sequence;
    // nothing else may be called then.
    Error check() const;

    size_t row_bytes() const { return row_bytes_; }
    uint32_t rows_left() const { return height_ - rows_done_; }
    // Bytes past the last row that are still to come.
    size_t surplus_left() const { return length_ - surplus_position_; }

    // Writes the next count rows (at most rows_left()), row i at out + i * stride,
    // stride at least row_bytes(); the bytes between the rows are left alone.
    // Every row but the picture's first adds the row above it: when the range
    // does not begin at the first row, out - stride must hold the previous
    // range's last row as it was written.
    void next_rows(uint8_t* out, size_t stride, uint32_t count) { next_rows(out, stride, count, nullptr); }
    // The same, but with the previous range's last row at above instead
    // of at out - stride (unless above is null). above may be out itself:
    // the row is then rebuilt in place over the one below it.
    void next_rows(uint8_t* out, size_t stride, uint32_t count, const uint8_t* above);
    // Writes the next count bytes past the last row (at most surplus_left()).
    void next_surplus(uint8_t* out, size_t count);

private:
    // The mapped interleave of whole groups, plus the bytes of above when
    // it is not null: out[i] (+ above[i]) for i below 4 * groups.
    using GroupsFunction = void (*)(const uint8_t* const* planes, size_t groups, uint8_t* out, const uint8_t* above);

    // Writes the mapped interleave of output bytes begin to end to dest,
    // each plus the byte at the same place of above unless it is null.
    void interleave_range(uint8_t* dest, size_t begin, size_t end, const uint8_t* above);

    PlaneWindows& windows_;
    GroupsFunction groups_;
    size_t length_;
    size_t row_bytes_;
    uint32_t height_;
    uint32_t bytes_per_pixel_;
    uint32_t rows_done_ = 0;
    size_t surplus_position_;
    bool rows_fit_;
};

} // namespace kit
