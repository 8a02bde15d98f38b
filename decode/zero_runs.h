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
// docs/formats.md decodes the first bits of the bundled sample's control stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_buffer.h"
#include "base/error.h"

namespace kit {

// Reads T, the length of the expanded sequence, from the start of the
// control stream: control_stream_exhausted or gamma_code_too_long.
Error read_expanded_length(const uint8_t* control, uint32_t control_length, uint32_t& expanded_length);

// A position in the expanded sequence of streams that check_zero_runs
// accepted, from which the sequence can be produced piece by piece without
// being held whole: the place in the list of runs, the run in progress and
// the position in the data stream. Copies are independent cursors; the
// list and the data stream must outlive them.
class RunCursor {
public:
    // produce may write up to this many bytes past the count it is given.
    static constexpr size_t slack = 32;

    // A cursor over nothing, to be assigned one from check_zero_runs.
    RunCursor() = default;

    // Moves on by count bytes without producing them.
    void skip(uint64_t count);
    // Writes the next count bytes of the sequence to out, which has room
    // for count + slack bytes. The sequence must hold count more bytes.
    void produce(uint8_t* out, size_t count);
    // Where the cursor stands in the data stream and in the list of runs:
    // it never reads the bytes before them again.
    uint32_t data_position() const { return data_position_; }
    const uint8_t* list_position() const { return runs_; }

private:
    friend Error check_zero_runs(const uint8_t*, uint32_t, const uint8_t*, uint32_t, uint64_t, uint32_t&, ByteBuffer&,
                                 RunCursor (&)[4]);
    // The length of the next run in the list, whose kind then begins.
    uint32_t next_run();

    const uint8_t* runs_ = nullptr; // the next run's place in the list
    const uint8_t* data_ = nullptr;
    uint32_t data_length_ = 0;
    uint32_t data_position_ = 0;
    // Bytes left in the run in progress; when 0, the next run comes next.
    uint32_t run_left_ = 0;
    // Whether the run in progress, or the run before the next one, copies.
    bool copy_ = false;
};

// Walks the runs to T, writing nothing of the sequence, and reports the
// first fault:
//   control_stream_exhausted, gamma_code_too_long
//   too_large                   T passes max_length
//   run_passes_expanded_length  the runs do not add up to exactly T
//   data_stream_exhausted       copy runs want more bytes than data holds
//   out_of_memory               the list of runs cannot be held
// On success expanded_length is T, runs holds the list of the runs and 16
// bytes past it (in a block of 16 bytes more than the least of T and 8
// times the control stream's bytes, of which only the list's own pages are
// touched; it is allocated once T is read), and quarters[p] stands at
// position p * (T / 4) of the sequence, the start of plane p, over that
// list and data, which must outlive them.
Error check_zero_runs(const uint8_t* data, uint32_t data_length, const uint8_t* control, uint32_t control_length,
                      uint64_t max_length, uint32_t& expanded_length, ByteBuffer& runs, RunCursor (&quarters)[4]);

} // namespace kit
