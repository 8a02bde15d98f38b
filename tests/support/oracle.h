// The plain decoder that the kit's streaming path is compared with: one bit
// at a time, the whole expanded sequence, the whole picture. Each routine
// follows the format's steps as literally as it can, so that a fault of the
// fast path cannot hide behind the same shortcut here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "decode/image_block.h"
#include "tests/support/encoder.h"

namespace testkit {

// Takes single bits from a buffer that it does not own, least significant
// bit of each byte first.
class BitReader {
public:
    BitReader(const uint8_t* data, uint32_t length) : data_(data), length_(length) {}

    // Each returns false, leaving value unset, when the buffer has no bit left.
    bool read_bit(uint32_t& bit);
    // control_stream_exhausted, or gamma_code_too_long for 32 or more zero
    // bits, whose value would not fit in 32 bits.
    kit::Error read_gamma(uint32_t& value);

    // Bits taken so far.
    uint64_t position() const { return position_; }

private:
    const uint8_t* data_;
    uint32_t length_;
    uint64_t position_ = 0;
};

// Builds the expanded sequence of T bytes into expanded.
//   control_stream_exhausted, gamma_code_too_long
//   too_large                   T passes max_length
//   run_passes_expanded_length  the runs do not add up to exactly T
//   data_stream_exhausted       copy runs want more bytes than data holds
kit::Error expand_zero_runs(const uint8_t* data, uint32_t data_length, const uint8_t* control,
                            uint32_t control_length, uint64_t max_length, Bytes& expanded);

// Writes the length bytes of the picture of an expanded sequence to out:
// the rows, bottom row first, and the bytes past them.
//   expanded_shorter_than_rows  the rows do not fit in length bytes
kit::Error unpack_planes(const uint8_t* expanded, uint32_t length, uint8_t* out, uint32_t width, uint32_t height,
                         uint32_t bytes_per_pixel);

// The planes of an expanded sequence held whole, as one window.
class WholePlanes final : public kit::PlaneWindows {
public:
    explicit WholePlanes(const Bytes& expanded)
    {
        const size_t q = expanded.size() / 4;
        for (size_t p = 0; p < 4; ++p)
            window_.plane[p] = expanded.data() + p * q;
        window_.first_group = 0;
        window_.groups = (expanded.size() + 3) / 4;
    }
    kit::PlaneWindow window(size_t) override { return window_; }

private:
    kit::PlaneWindow window_{};
};

// The whole picture of a checked block (its T bytes), from the streams that
// the kit kept, by the two plain routines above.
kit::Error whole_picture(const kit::CheckedBlock& block, const kit::PictureGeometry& geometry, Bytes& picture);

// The same T bytes as the kit's streaming path produces them, rows in
// ranges of rows_per_call and the bytes past them in pieces of piece_bytes.
Bytes streamed_picture(const kit::CheckedBlock& block, const kit::PictureGeometry& geometry,
                       uint32_t rows_per_call = 1, size_t piece_bytes = 4096);

// Checks a block of packed streams with the kit, then decodes it whole as above.
kit::Error decode_whole_picture(kit::ByteSpan packed, const kit::PictureGeometry& geometry,
                                const kit::BlockSizes& sizes, uint64_t max_picture_bytes, Bytes& picture);

} // namespace testkit
