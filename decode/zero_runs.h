// First decoding stage: the control stream drives the expansion of the data
// stream into alternating copy runs and zero runs.
//
// Control stream, read least significant bit of each byte first:
//   1 bit       kind of the first run: 1 copy, 0 zeros; the kinds alternate
//   gamma       T, the length of the expanded sequence
//   gamma ...   the length of each run, until the runs add up to T
// A gamma code of a value v >= 1 is n zero bits, a 1 bit, then the n lower
// binary digits of v, most significant first (5 reads as 0 0 1 0 1).
// The data stream holds the bytes of all copy runs back to back. Whatever
// follows the last run, in either stream, is not read.
#pragma once

#include <cstdint>

#include "common/byte_buffer.h"
#include "common/error.h"

namespace kit {

// Takes single bits from a buffer that it does not own.
class BitReader {
public:
    BitReader(const uint8_t* data, uint32_t length) : position_(data), remaining_(length) {}

    // Each returns false, leaving value unset, when the buffer has no bit left.
    bool read_bit(uint32_t& bit);
    // control_stream_exhausted, or gamma_code_too_long for 32 or more zero
    // bits, whose value would not fit in 32 bits.
    Error read_gamma(uint32_t& value);

private:
    // Bits taken from the current byte, 0 to 8: the reader moves on only
    // when it needs a ninth bit.
    uint32_t bit_index_ = 0;
    const uint8_t* position_;
    // Bytes from the current one to the end, the current one included.
    uint32_t remaining_;
};

// Reads T, the length of the expanded sequence, from the start of the
// control stream: control_stream_exhausted or gamma_code_too_long.
Error read_expanded_length(const uint8_t* control, uint32_t control_length, uint32_t& total);

// Builds the expanded sequence into a new buffer of T bytes.
//   control_stream_exhausted, gamma_code_too_long
//   too_large                   T passes max_length
//   run_passes_expanded_length  the runs do not add up to exactly T
//   data_stream_exhausted       copy runs want more bytes than data holds
//   out_of_memory
Error expand_zero_runs(const uint8_t* data, uint32_t data_length, const uint8_t* control, uint32_t control_length,
                       uint64_t max_length, ByteBuffer& expanded);

} // namespace kit
