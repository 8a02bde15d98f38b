#include "decode/zero_runs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kit {

namespace {

// Tables of the gamma codes that the next 12 bits of the control stream
// begin with. A code of n zeros, a 1 and n digits is 2n + 1 bits long; the
// run lengths of pictures are mostly 1 to 3 (1 to 3 bits), so 12 bits
// often hold several codes, and a table look-up replaces a branch on each
// code's length, which is hard to predict.
constexpr uint32_t table_bits = 12;
constexpr uint32_t table_entries = uint32_t(1) << table_bits;
constexpr uint64_t table_mask = table_entries - 1;

// Reads the code at bit offset `at` of the 12 bits: its value and length,
// or false when it does not end within them.
constexpr bool code_at(uint32_t bits, uint32_t at, uint32_t& value, uint32_t& length)
{
    uint32_t zeros = 0;
    while (at + zeros < table_bits && !((bits >> (at + zeros)) & 1))
        ++zeros;
    length = 2 * zeros + 1;
    if (at + length > table_bits)
        return false;
    value = 1;
    for (uint32_t k = 0; k < zeros; ++k)
        value = value << 1 | ((bits >> (at + zeros + 1 + k)) & 1);
    return true;
}

// An even number of codes, the first four or the first two, for the walk
// that produces the runs far from any end: the kinds of its runs then
// stay in step with the entries, so that the walk branches on the kind
// only where they change. bits 0-5 their bits; bits 6-11 and 12-17 the
// first two values, bits 18-22 and 23-27 the next two or 0 (a third code
// is at most 10 bits long, a fourth 9). Where only one code ends within
// the 12 bits, bit 31 is set, with its bits and value as above, and the
// kinds swap. 0: the first code is longer.
struct GammaRunPairs {
    static constexpr uint32_t single = uint32_t(1) << 31;
    uint32_t entry[table_entries];
    constexpr GammaRunPairs() : entry{}
    {
        for (uint32_t bits = 0; bits < table_entries; ++bits) {
            uint32_t values[4] = {0, 0, 0, 0}, ends[4] = {0, 0, 0, 0}, count = 0;
            for (uint32_t at = 0, value = 0, length = 0; count < 4 && code_at(bits, at, value, length); ++count) {
                at += length;
                values[count] = value;
                ends[count] = at;
            }
            if (count == 0)
                continue;
            const uint32_t first_zeros = (ends[0] - 1) / 2;
            if (count == 1) {
                entry[bits] = ends[0] | values[0] << 6 | first_zeros << 28 | single;
                continue;
            }
            if (count < 4)
                values[2] = values[3] = 0;
            entry[bits] = ends[count < 4 ? 1 : 3] | values[0] << 6 | values[1] << 12 | values[2] << 18 |
                          values[3] << 23 | first_zeros << 28;
        }
    }
};
constexpr GammaRunPairs gamma_run_pairs;

// All the codes that end within the 12 bits, for the walk that only adds
// the runs up:
//   bits 0-5 their bits (0: the first code is longer), first as above;
//   bit 6 whether their count is odd; bits 8-15 the sum of codes 0, 2,
//   4 ... (the runs of the first code's kind), bits 16-23 that of codes
//   1, 3 ..., bits 24-31 the sum of all.
struct GammaBatches {
    uint32_t entry[table_entries];
    constexpr GammaBatches() : entry{}
    {
        for (uint32_t bits = 0; bits < table_entries; ++bits) {
            uint32_t at = 0, count = 0, sums[2] = {0, 0};
            for (uint32_t value = 0, length = 0; code_at(bits, at, value, length); at += length)
                sums[count++ % 2] += value;
            entry[bits] = at | (count & 1) << 6 | sums[0] << 8 | sums[1] << 16 | (sums[0] + sums[1]) << 24;
        }
    }
};
constexpr GammaBatches gamma_batches;

uint32_t count_trailing_zeros(uint64_t word)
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

// The count low bits of bits in the opposite order.
uint32_t reverse_low_bits(uint32_t bits, uint32_t count)
{
    if (count == 0)
        return 0;
    static constexpr struct ByteReversal {
        uint8_t table[256];
        constexpr ByteReversal() : table{}
        {
            for (uint32_t i = 0; i < 256; ++i)
                for (uint32_t b = 0; b < 8; ++b)
                    table[i] |= uint8_t(((i >> b) & 1) << (7 - b));
        }
    } reversal;
    const uint8_t* r = reversal.table;
    if (count <= 8)
        return uint32_t(r[bits]) >> (8 - count);
    const uint32_t reversed = uint32_t(r[bits & 0xFF]) << 24 | uint32_t(r[(bits >> 8) & 0xFF]) << 16 |
                              uint32_t(r[(bits >> 16) & 0xFF]) << 8 | r[bits >> 24];
    return reversed >> (32 - count);
}

// The code at the start of a window that holds at least 57 bits, of up to
// 27 zeros, read at once: the zeros are counted as the window's trailing
// zero bits, and the digits, which arrive most significant first, are the
// next n bits reversed. False for longer codes, which take the bit by bit
// way. Inline: a call would make the walks keep their state in memory.
inline bool read_long_code(uint64_t window, uint32_t& value, uint32_t& length)
{
    const uint32_t zeros = window ? count_trailing_zeros(window) : 64;
    if (zeros > 27)
        return false;
    const uint32_t digits = uint32_t(window >> (zeros + 1)) & ((uint32_t(1) << zeros) - 1);
    value = uint32_t(1) << zeros | reverse_low_bits(digits, zeros);
    length = 2 * zeros + 1;
    return true;
}

} // namespace

// The code from the table where it is short, from the window where it is
// longer, bit by bit near the end of the stream.
Error ControlBits::read_gamma(uint32_t& value)
{
    if (has_window_at(position_)) {
        const uint64_t window = window_at(position_);
        const uint32_t entry = gamma_run_pairs.entry[window & table_mask];
        uint32_t length = 0;
        if (entry != 0) {
            value = (entry >> 6) & 63;
            position_ += 2 * ((entry >> 28) & 7) + 1;
            return Error::none;
        }
        if (read_long_code(window, value, length)) {
            position_ += length;
            return Error::none;
        }
    }
    return read_gamma_bit_by_bit([this](uint32_t& bit) { return read_bit(bit); }, value);
}

Error read_expanded_length(const uint8_t* control, uint32_t control_length, uint32_t& expanded_length)
{
    ControlBits bits(control, control_length);
    uint32_t copy;
    if (!bits.read_bit(copy))
        return Error::control_stream_exhausted;
    return bits.read_gamma(expanded_length);
}

namespace {

// Adds up whole table batches of runs while the sequence stays below limit
// and the copy runs within the data stream, from windows of the control
// stream: a few operations per batch, which often holds three or four
// runs, and one branch that is nearly always taken the same way. Stops in
// front of the batch that would reach limit or pass the data, of a code
// longer than the table's, and where fewer than 64 bits are left; the
// caller takes the next run the careful way there.
void add_up_batches(ControlBits& reader, uint64_t limit, uint64_t data_length, uint64_t& output, uint64_t& taken,
                    bool& copy_next)
{
    // A copy the compiler can keep in registers: the reader itself is
    // handed to calls and stays in memory.
    const ControlBits bits = reader;
    uint64_t position = bits.position();
    // The copy runs' sum is at bit 8 of an entry when the batch's first
    // code is a copy run, at bit 16 otherwise; an odd count of codes
    // exchanges the two.
    uint32_t copy_shift = copy_next ? 8 : 16;
    uint64_t out = output, in = taken;
    // A batch's sums, taken when the batch stays below the limits.
    auto take = [&](uint32_t entry) {
        const uint32_t sum = entry >> 24;
        const uint32_t copied = (entry >> copy_shift) & 0xFF;
        if ((entry & 63) == 0 || out + sum >= limit || in + copied > data_length)
            return false;
        out += sum;
        in += copied;
        copy_shift ^= (entry & 0x40) ? 24 : 0;
        position += entry & 63;
        return true;
    };
    for (;;) {
        // Two batches at a time. The window for the next two is loaded
        // as soon as the second one's start is known, while the second is
        // looked up, so that the load does not wait at the end of the chain.
        if (bits.has_window_at(position)) {
            uint64_t window = bits.window_at(position);
            while (bits.has_window_at(position + 12)) {
                const uint32_t entry = gamma_batches.entry[window & table_mask];
                if (!take(entry))
                    break;
                const uint64_t next = bits.window_at(position);
                const uint32_t second = gamma_batches.entry[(window >> (entry & 63)) & table_mask];
                if (!take(second))
                    break;
                window = next >> (second & 63);
            }
        }
        // One batch with a window of its own, or a code longer than the
        // table's, unless it is too long for one or its run reaches a
        // limit: the caller takes those.
        if (!bits.has_window_at(position))
            break;
        const uint64_t here = bits.window_at(position);
        const uint32_t entry = gamma_batches.entry[here & table_mask];
        if (entry & 63) {
            if (!take(entry))
                break;
            continue;
        }
        uint32_t run = 0, length = 0;
        if (!read_long_code(here, run, length))
            break;
        const uint32_t copied = copy_shift == 8 ? run : 0;
        if (out + run >= limit || in + copied > data_length)
            break;
        out += run;
        in += copied;
        copy_shift ^= 24;
        position += length;
    }
    reader.move_to(position);
    output = out;
    taken = in;
    copy_next = copy_shift == 8;
}

} // namespace

Error check_zero_runs(const uint8_t* data, uint32_t data_length, const uint8_t* control, uint32_t control_length,
                      uint64_t max_length, uint32_t& expanded_length, RunCursor (&quarters)[4])
{
    // The walk's state is kept in locals, which stay in registers.
    ControlBits bits(control, control_length);
    uint32_t first_copy;
    if (!bits.read_bit(first_copy))
        return Error::control_stream_exhausted;
    uint32_t length; // T
    if (const Error error = bits.read_gamma(length); error != Error::none)
        return error;
    if (length > max_length)
        return Error::too_large;

    const uint64_t quarter = length / 4;
    uint32_t marked = 0; // quarters placed so far
    uint64_t next_mark = 0;
    // Past the runs so far: bytes of the sequence and of the data stream.
    uint64_t output = 0;
    uint64_t taken = 0;
    bool copy_next = first_copy != 0;
    while (output < length) {
        // The batches stop before the run that holds the next mark or
        // reaches T, which are taken one at a time below.
        const uint64_t limit = next_mark < length ? next_mark + 1 : length;
        add_up_batches(bits, limit, data_length, output, taken, copy_next);
        if (output >= length)
            break;
        uint32_t run;
        if (const Error error = bits.read_gamma(run); error != Error::none)
            return error;
        const uint64_t copy_mask = copy_next ? ~uint64_t(0) : 0;
        const uint64_t start = output;
        const uint64_t data_position = taken;
        output += run;
        taken += run & copy_mask;
        if (output > length || taken > data_length)
            return output > length ? Error::run_passes_expanded_length : Error::data_stream_exhausted;
        // The quarters that fall in this run: every one below T does.
        for (; output > next_mark; next_mark = ++marked < 4 ? marked * quarter : UINT64_MAX) {
            RunCursor& mark = quarters[marked];
            mark = RunCursor(data, data_length, control, control_length);
            mark.bits_ = bits;
            mark.copy_ = copy_next;
            mark.run_left_ = uint32_t(output - next_mark);
            mark.data_position_ = uint32_t(data_position + ((next_mark - start) & copy_mask));
        }
        copy_next = !copy_next;
    }
    expanded_length = length;
    return Error::none;
}

void RunCursor::next_run()
{
    bits_.read_gamma(run_left_);
    copy_ = !copy_;
}

void RunCursor::skip(uint64_t count)
{
    while (count > 0) {
        if (run_left_ == 0)
            next_run();
        const uint32_t step = uint32_t(std::min<uint64_t>(count, run_left_));
        if (copy_)
            data_position_ += step;
        run_left_ -= step;
        count -= step;
    }
}

namespace {

// Copies 32 bytes; two 16-byte moves on any x86-64.
inline void copy_32(uint8_t* to, const uint8_t* from)
{
    std::memcpy(to, from, 32);
}

// Of 32 bytes, copies the first count (at most 32) and writes zeros over
// the rest: a copy run's bytes with the start of the zeros that follow it.
inline void copy_then_zeros(uint8_t* to, const uint8_t* from, uint32_t count)
{
#ifdef __SSE2__
    // The masks of count bytes start count bytes before the end of the ones.
    static constexpr uint8_t ones_then_zeros[64] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t* mask = ones_then_zeros + 32 - count;
    const __m128i low = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
    const __m128i high = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), high);
#else
    uint8_t block[32] = {};
    std::memcpy(block, from, count);
    std::memcpy(to, block, 32);
#endif
}

// Writes the runs one after another into a window that was filled with
// zeros first, so that a zero run writes nothing at all.
//
// A copy run of up to 32 bytes is one 32-byte copy that writes zeros past
// the run: the zero run that follows needs them, and the next copy run
// overwrites them. Longer ones go on by 32 bytes at a time. So a run costs
// a few operations, and no branch on its length except for the few copy
// runs of more than 32 bytes.
struct RunWriter {
    uint8_t* out;
    uint8_t* end; // of this call's bytes
    const uint8_t* next; // the next byte of the data stream
    const uint8_t* data_end;

    // The next step bytes (at most end - out) of a run of any length.
    void put(size_t step, bool copies)
    {
        if (copies) {
            // A copy may read 32 bytes past its end only well inside the data.
            if (size_t(data_end - next) >= step + 32) {
                size_t done = 0;
                for (; step - done > 32; done += 32)
                    copy_32(out + done, next + done);
                copy_then_zeros(out + done, next + done, uint32_t(step - done));
            } else {
                std::memcpy(out, next, step);
            }
            next += step;
        }
        out += step;
    }

    // A run from a table entry, at most 63 bytes (31 when not may_pass_32),
    // where fits<copies>(64) holds.
    template <bool copies, bool may_pass_32 = true>
    void put_short(uint32_t run)
    {
        if (copies) {
            if (!may_pass_32 || run <= 32) {
                copy_then_zeros(out, next, run);
            } else {
                copy_32(out, next);
                copy_then_zeros(out + 32, next + 32, run - 32);
            }
            next += run;
        }
        out += run;
    }

    // A run of any length where fits<copies>(run) holds.
    template <bool copies>
    void put_long(uint32_t run)
    {
        if (copies) {
            uint32_t done = 0;
            for (; run - done > 32; done += 32)
                copy_32(out + done, next + done);
            copy_then_zeros(out + done, next + done, run - done);
            next += run;
        }
        out += run;
    }

    // Whether a run of the given length, with the 64 bytes that the puts
    // may write and read past it, fits before the end of the call and, for
    // copies, of the data stream.
    template <bool copies>
    bool fits(uint64_t run) const
    {
        return uint64_t(end - out) >= run + 64 && (!copies || uint64_t(data_end - next) >= run + 64);
    }
};

// The runs of a table entry whose first run is a copy run when
// first_copies; those of a single code are one run and three of 0 bytes.
template <bool first_copies>
void put_entry(RunWriter& writer, uint32_t entry)
{
    writer.put_short<first_copies>((entry >> 6) & 63);
    writer.put_short<!first_copies>((entry >> 12) & 63);
    writer.put_short<first_copies, false>((entry >> 18) & 31);
    writer.put_short<!first_copies, false>((entry >> 23) & 31);
}

// Far from the call's end and the data's, the runs from each table
// look-up, 4 look-ups of at most 12 bits from one window; none of the runs
// can end the call. The chain from one look-up to the next is a mask, a
// load and a shift. Returns whether the next run copies when it stops,
// near an end or in front of a code too long for its window, which the
// careful step takes.
bool put_runs(bool next_copies, const ControlBits& bits, uint64_t& position, RunWriter& writer)
{
    // The runs of an entry take at most 64 bytes (12 bits of codes add up
    // to at most 64), and the puts write and read up to 64 past them.
    constexpr ptrdiff_t entry_room = 128;
    while (bits.has_window_at(position) && writer.data_end - writer.next >= 4 * entry_room) {
        uint64_t window = bits.window_at(position);
        uint32_t used = 0;
#pragma GCC unroll 4
        for (int batch = 0; batch < 4; ++batch) {
            const uint32_t entry = gamma_run_pairs.entry[window & table_mask];
            if (writer.end - writer.out < entry_room) {
                position += used;
                return next_copies;
            }
            if (entry == 0) {
                // A code longer than the table's, read from a window of its own.
                position += used;
                used = 0;
                uint32_t run = 0, length = 0;
                if (!bits.has_window_at(position) || !read_long_code(bits.window_at(position), run, length) ||
                    (next_copies ? !writer.fits<true>(run) : !writer.fits<false>(run)))
                    return next_copies;
                if (next_copies)
                    writer.put_long<true>(run);
                else
                    writer.put_long<false>(run);
                next_copies = !next_copies;
                position += length;
                break;
            }
            // The kinds stay in step with the entries but at a single code.
            if (next_copies)
                put_entry<true>(writer, entry);
            else
                put_entry<false>(writer, entry);
            next_copies ^= entry >> 31;
            used += entry & 63;
            window >>= entry & 63;
        }
        position += used;
    }
    return next_copies;
}

} // namespace

void RunCursor::produce(uint8_t* out, size_t count)
{
    // The state is kept in locals, which stay in registers; the reader is
    // moved to the walk's position only to read a code the careful way.
    const ControlBits bits = bits_;
    ControlBits reader = bits_;
    uint64_t position = bits.position();
    RunWriter writer{out, out + count, data_ + data_position_, data_ + data_length_};
    uint32_t run_left = run_left_;
    bool copy = copy_;

    // Zeros first, which the zero runs leave as they are.
    std::memset(out, 0, count);
    if (run_left != 0 && count != 0) {
        const size_t step = std::min<size_t>(count, run_left);
        run_left -= uint32_t(step);
        writer.put(step, copy);
    }
    while (writer.out < writer.end) {
        copy = put_runs(!copy, bits, position, writer);
        // One run, with every check: a longer code, or near an end.
        reader.move_to(position);
        uint32_t run = 0;
        reader.read_gamma(run);
        position = reader.position();
        const size_t room = size_t(writer.end - writer.out);
        if (run >= room) {
            run_left = uint32_t(run - room);
            writer.put(room, copy);
            break;
        }
        writer.put(run, copy);
    }
    reader.move_to(position);
    bits_ = reader;
    data_position_ = uint32_t(writer.next - data_);
    run_left_ = run_left;
    copy_ = copy;
}

} // namespace kit
