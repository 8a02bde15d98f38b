#include "decode/zero_runs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/bits.h"
#include "decode/control_bits.h"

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

// All the codes that end within the 12 bits, for the walk that checks
// the runs and lists them, built together from one reading of the bits.
struct GammaBatches {
    // Their values, each at most 63, as the list of runs holds them, for
    // one 16-byte copy into the list; the bytes past them are 0.
    alignas(16) uint8_t runs[table_entries][16];
    // Bits 0-3 their bits (0: the first code is longer), bits 4-7 their
    // count (bit 4: whether it is odd); bits 8-15 the sum of codes 0, 2,
    // 4 ... (the runs of the first code's kind), bits 16-23 that of codes
    // 1, 3 ..., bits 24-31 the sum of all.
    uint32_t entry[table_entries];

    constexpr GammaBatches() : runs{}, entry{}
    {
        for (uint32_t bits = 0; bits < table_entries; ++bits) {
            uint32_t at = 0, count = 0, sums[2] = {0, 0};
            for (uint32_t value = 0, length = 0; code_at(bits, at, value, length); at += length) {
                runs[bits][count] = uint8_t(value);
                sums[count % 2] += value;
                ++count;
            }
            entry[bits] = at | count << 4 | sums[0] << 8 | sums[1] << 16 | (sums[0] + sums[1]) << 24;
        }
    }
};
constexpr GammaBatches gamma_batches;
constexpr uint32_t batch_bits_mask = 15;
constexpr uint32_t batch_odd_count = 16;
constexpr uint32_t batch_count(uint32_t entry) { return (entry >> 4) & 15; }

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

// Reads a code one bit at a time, where the stream may end inside it.
Error read_gamma_bit_by_bit(ControlBits& bits, uint32_t& value)
{
    uint32_t zeros = 0;
    uint32_t bit;
    for (;;) {
        if (!bits.read_bit(bit))
            return Error::control_stream_exhausted;
        if (bit)
            break;
        // The value would not fit in 32 bits.
        if (++zeros == 32)
            return Error::gamma_code_too_long;
    }
    uint32_t result = 1;
    for (uint32_t k = 0; k < zeros; ++k) {
        if (!bits.read_bit(bit))
            return Error::control_stream_exhausted;
        result = result << 1 | bit;
    }
    value = result;
    return Error::none;
}

} // namespace

Error ControlBits::read_gamma(uint32_t& value)
{
    uint32_t length = 0;
    if (has_window_at(position_) && read_long_code(window_at(position_), value, length)) {
        position_ += length;
        return Error::none;
    }
    return read_gamma_bit_by_bit(*this, value);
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

// The list of runs that check_zero_runs writes and the cursors read: a
// byte for each run of 1 to 255 bytes, and for a longer run this mark and
// its length in 4 bytes, least significant first. The kinds alternate as
// in the stream. A run takes no more bytes of the list than bits of the
// stream or bytes of the sequence (a run of 256 or more, 5 bytes for at
// least 17 bits and 256 bytes), so the list is never longer than either.
constexpr uint8_t LONG_RUN_MARK = 0;

inline uint8_t* list_run(uint8_t* list, uint32_t run)
{
    if (run <= 255) {
        *list = uint8_t(run);
        return list + 1;
    }
    *list = LONG_RUN_MARK;
    store_le32(list + 1, run);
    return list + 5;
}

// Every batch's runs are copied into the list as 16 bytes at once, up to
// this many bytes past the runs.
constexpr size_t batch_list_room = 16;

inline void list_batch(uint8_t* list, uint32_t index)
{
#ifdef __SSE2__
    _mm_storeu_si128(reinterpret_cast<__m128i*>(list),
                     _mm_load_si128(reinterpret_cast<const __m128i*>(gamma_batches.runs[index])));
#else
    std::memcpy(list, gamma_batches.runs[index], batch_list_room);
#endif
}

// Where the walk stands, past the runs so far.
struct RunWalk {
    // The control stream, at the next run's code.
    ControlBits bits;
    // Bytes of the sequence and of the data stream.
    uint64_t output = 0;
    uint64_t taken = 0;
    // Whether the next run copies.
    bool copy_next = false;
    // Where the next run is listed.
    uint8_t* list = nullptr;
};

// Adds up and lists whole table batches of runs while the sequence stays
// below limit and the copy runs within the data stream, from windows of
// the control stream: a few operations per batch, which often holds three
// or four runs, and one branch that is nearly always taken the same way.
// Stops in front of the batch that would reach limit or pass the data, of
// a code longer than the table's, and where fewer than 64 bits are left;
// the caller takes the next run the careful way there.
void add_up_batches(RunWalk& walk, uint64_t limit, uint64_t data_length)
{
    // The state in locals, which the compiler keeps in registers: the walk
    // itself is handed to calls and stays in memory.
    const ControlBits bits = walk.bits;
    uint64_t position = bits.position();
    // The copy runs' sum is at bit 8 of an entry when the batch's first
    // code is a copy run, at bit 16 otherwise; an odd count of codes
    // exchanges the two.
    uint32_t copy_shift = walk.copy_next ? 8 : 16;
    // What is left below the limit and of the data, counted down so that
    // the limits themselves need no registers.
    uint64_t below_limit = limit - walk.output, data_left = data_length - walk.taken;
    uint8_t* list = walk.list;
    // A batch's sums, taken when the batch stays below the limits.
    auto take = [&](uint32_t entry, uint32_t index) {
        const uint32_t sum = entry >> 24;
        const uint32_t copied = (entry >> copy_shift) & 0xFF;
        if ((entry & batch_bits_mask) == 0 || sum >= below_limit || copied > data_left)
            return false;
        below_limit -= sum;
        data_left -= copied;
        copy_shift ^= (entry & batch_odd_count) ? 24 : 0;
        position += entry & batch_bits_mask;
        list_batch(list, index);
        list += batch_count(entry);
        return true;
    };
    for (;;) {
        // Two batches at a time. The window for the next two is loaded
        // as soon as the second one's start is known, while the second is
        // looked up, so that the load does not wait at the end of the chain.
        if (bits.has_window_at(position)) {
            uint64_t window = bits.window_at(position);
            while (bits.has_window_at(position + 12)) {
                const uint32_t index = uint32_t(window & table_mask);
                const uint32_t entry = gamma_batches.entry[index];
                if (!take(entry, index))
                    break;
                const uint64_t next = bits.window_at(position);
                const uint32_t second_index = uint32_t((window >> (entry & batch_bits_mask)) & table_mask);
                const uint32_t second = gamma_batches.entry[second_index];
                if (!take(second, second_index))
                    break;
                window = next >> (second & batch_bits_mask);
            }
        }
        // One batch with a window of its own, or a code longer than the
        // table's, unless it is too long for one or its run reaches a
        // limit: the caller takes those.
        if (!bits.has_window_at(position))
            break;
        const uint64_t here = bits.window_at(position);
        const uint32_t index = uint32_t(here & table_mask);
        const uint32_t entry = gamma_batches.entry[index];
        if (entry & batch_bits_mask) {
            if (!take(entry, index))
                break;
            continue;
        }
        uint32_t run = 0, length = 0;
        if (!read_long_code(here, run, length))
            break;
        const uint32_t copied = copy_shift == 8 ? run : 0;
        if (run >= below_limit || copied > data_left)
            break;
        below_limit -= run;
        data_left -= copied;
        copy_shift ^= 24;
        position += length;
        list = list_run(list, run);
    }
    walk.bits.move_to(position);
    walk.output = limit - below_limit;
    walk.taken = data_length - data_left;
    walk.copy_next = copy_shift == 8;
    walk.list = list;
}

} // namespace

Error check_zero_runs(const uint8_t* data, uint32_t data_length, const uint8_t* control, uint32_t control_length,
                      uint64_t max_length, uint32_t& expanded_length, ByteBuffer& runs, RunCursor (&quarters)[4])
{
    runs.reset();
    RunWalk walk{ControlBits(control, control_length)};
    uint32_t first_copy;
    if (!walk.bits.read_bit(first_copy))
        return Error::control_stream_exhausted;
    uint32_t length; // T
    if (const Error error = walk.bits.read_gamma(length); error != Error::none)
        return error;
    if (length > max_length)
        return Error::too_large;

    // The list takes at most a byte for each bit of the stream and for
    // each byte of the sequence (a run of 256 bytes or more takes 5), and
    // the batches' copies up to 16 bytes past its end. Of the block, only
    // the pages that the runs fill are ever touched.
    if (!runs.allocate(size_t(std::min<uint64_t>(uint64_t(control_length) * 8, length)) + batch_list_room))
        return Error::out_of_memory;
    walk.list = runs.data();
    walk.copy_next = first_copy != 0;
    size_t marks[4] = {}; // the quarters' places in the list

    const uint64_t quarter = length / 4;
    uint32_t marked = 0; // quarters placed so far
    uint64_t next_mark = 0;
    while (walk.output < length) {
        // The batches stop before the run that holds the next mark or
        // reaches T, which are taken one at a time below.
        const uint64_t limit = next_mark < length ? next_mark + 1 : length;
        add_up_batches(walk, limit, data_length);
        if (walk.output >= length)
            break;
        uint32_t run;
        if (const Error error = walk.bits.read_gamma(run); error != Error::none)
            return error;
        const uint64_t copy_mask = walk.copy_next ? ~uint64_t(0) : 0;
        const uint64_t start = walk.output;
        const uint64_t data_position = walk.taken;
        walk.output += run;
        walk.taken += run & copy_mask;
        if (walk.output > length || walk.taken > data_length)
            return walk.output > length ? Error::run_passes_expanded_length : Error::data_stream_exhausted;
        // The walk left room for it.
        walk.list = list_run(walk.list, run);
        // The quarters that fall in this run: every one below T does.
        for (; walk.output > next_mark; next_mark = ++marked < 4 ? marked * quarter : UINT64_MAX) {
            RunCursor& mark = quarters[marked];
            mark = RunCursor();
            marks[marked] = size_t(walk.list - runs.data());
            mark.data_ = data;
            mark.data_length_ = data_length;
            mark.copy_ = walk.copy_next;
            mark.run_left_ = uint32_t(walk.output - next_mark);
            mark.data_position_ = uint32_t(data_position + ((next_mark - start) & copy_mask));
        }
        walk.copy_next = !walk.copy_next;
    }
    for (uint32_t p = 0; p < 4; ++p)
        quarters[p].runs_ = runs.data() + marks[p];
    // The cursors read no further than the batches wrote.
    runs.shrink(size_t(walk.list - runs.data()) + batch_list_room);
    expanded_length = length;
    return Error::none;
}

uint32_t RunCursor::next_run()
{
    copy_ = !copy_;
    const uint32_t run = *runs_++;
    if (run != LONG_RUN_MARK)
        return run;
    const uint32_t long_run = load_le32(runs_);
    runs_ += 4;
    return long_run;
}

void RunCursor::skip(uint64_t count)
{
    while (count > 0) {
        if (run_left_ == 0)
            run_left_ = next_run();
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

// The next step bytes of a copy run, into a window of zeros: 32 bytes at a
// time, the last 32 with zeros past the run (which the zero run after it
// needs and the next copy run overwrites) where the data stream holds 32
// bytes past them, exactly step bytes near its end.
inline void put_copy(uint8_t* out, const uint8_t* from, const uint8_t* data_end, size_t step)
{
    if (size_t(data_end - from) >= step + 32) {
        size_t done = 0;
        for (; step - done > 32; done += 32)
            copy_32(out + done, from + done);
        copy_then_zeros(out + done, from + done, uint32_t(step - done));
    } else {
        std::memcpy(out, from, step);
    }
}

} // namespace

// The window is filled with zeros first, so that a zero run writes nothing
// at all. Far from the ends, the runs go in pairs of a zero run and a copy
// run of up to 32 bytes, which is one 32-byte copy with zeros past the run:
// two bytes of the list, a few operations and one branch that is nearly
// always taken the same way. Every other run (a longer copy, a run of 256
// or more, the run at an end) is taken one at a time.
void RunCursor::produce(uint8_t* out, size_t count)
{
    std::memset(out, 0, count);
    uint8_t* const end = out + count;
    const uint8_t* const data_end = data_ + data_length_;
    const uint8_t* next = data_ + data_position_;
    // The pairs' bounds: a pair takes at most 255 + 32 bytes of the window
    // and writes up to 32 past them; a copy reads up to 32 past its bytes.
    constexpr ptrdiff_t pair_room = 255 + 32 + 32;
    for (;;) {
        if (run_left_ == 0) {
            if (out == end)
                break;
            run_left_ = next_run();
        }
        const size_t step = std::min<size_t>(run_left_, size_t(end - out));
        if (copy_) {
            put_copy(out, next, data_end, step);
            next += step;
        }
        out += step;
        run_left_ -= uint32_t(step);
        if (run_left_ != 0 || out == end)
            break;
        // The run before the pairs copies: the first of each pair is a zero run.
        if (!copy_)
            continue;
        const uint8_t* list = runs_;
        while (end - out >= pair_room && data_end - next >= 64) {
            const uint32_t zeros = list[0], copied = list[1];
            if (zeros == LONG_RUN_MARK || copied == LONG_RUN_MARK || copied > 32)
                break;
            out += zeros;
            copy_then_zeros(out, next, copied);
            out += copied;
            next += copied;
            list += 2;
        }
        runs_ = list;
    }
    data_position_ = uint32_t(next - data_);
}

} // namespace kit
