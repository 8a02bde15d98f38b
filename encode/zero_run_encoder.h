// The runs of an expanded sequence, the inverse of the first decoding
// stage (decode/zero_runs.h): the sequence as alternating zero runs and
// copy runs.
//
// Control stream, written least significant bit of each byte first:
//   1 bit       kind of the first run: 1 copy, 0 zeros; the kinds alternate
//   gamma       T, the length of the expanded sequence
//   gamma ...   the length of each run; they add up to T
// A gamma code of a value v >= 1 is n zero bits, a 1 bit, then the n lower
// binary digits of v, most significant first (5 is 0 0 1 0 1). Zero bits
// fill the last byte.
// The data stream holds the bytes of all copy runs back to back. A zero run
// holds zeros only; a copy run may hold zeros too, but every zero starts a
// zero run here: taking short zero stretches into the copy runs saves
// control bits but costs more in the deflated data stream than it saves
// (measured from 1 to 6 bytes on smooth, flat, sparse and noisy pictures:
// at best 0.02% smaller, at worst 15% larger).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_buffer.h"
#include "base/error.h"

namespace kit {

// Bytes past T that the sequence's buffer holds for encode_zero_runs, which
// reads (not writes) that far.
constexpr size_t ZERO_RUN_SLACK = 64;

// The most bytes of control stream that T bytes can take: the kind bit, T's
// code of at most 63 bits, and at most 3 bits for every 2 bytes of runs (a
// run of r bytes costs 2 * floor(log2 r) + 1 bits, the most per byte for
// r = 2).
constexpr uint64_t max_control_size(uint64_t expanded_length) { return (64 + 3 * (expanded_length / 2) + 2 + 7) / 8; }

// Splits the T bytes of sequence (a buffer of T + ZERO_RUN_SLACK bytes)
// into runs: the control stream goes into control, a new buffer, and the
// data stream's data_size bytes, the sequence's bytes that are not zero,
// take the place of the sequence at the start of its buffer, whose other
// bytes are then undefined.
//   out_of_memory  the control stream's buffer cannot be allocated
Error encode_zero_runs(uint8_t* sequence, uint32_t expanded_length, uint32_t& data_size, ByteBuffer& control);

} // namespace kit
