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
#include <cstring>

#include "common/byte_buffer.h"
#include "common/error.h"

namespace kit {

// Reads a gamma code one bit at a time through take_bit(bit), which returns
// false when the stream has no bit left.
template <class TakeBit>
Error read_gamma_bit_by_bit(TakeBit take_bit, uint32_t& value)
{
    uint32_t zeros = 0;
    uint32_t bit;
    for (;;) {
        if (!take_bit(bit))
            return Error::control_stream_exhausted;
        if (bit)
            break;
        // The value would not fit in 32 bits.
        if (++zeros == 32)
            return Error::gamma_code_too_long;
    }
    uint32_t result = 1;
    for (uint32_t k = 0; k < zeros; ++k) {
        if (!take_bit(bit))
            return Error::control_stream_exhausted;
        result = result << 1 | bit;
    }
    value = result;
    return Error::none;
}

// For every 11 bits in the order of reading, the gamma code that they
// begin with as value << 4 | length, or 0 when the code is longer.
struct ShortGammaCodes {
    static constexpr uint32_t entries = 1 << 11;
    uint16_t entry[entries];
    constexpr ShortGammaCodes() : entry{}
    {
        for (uint32_t bits = 1; bits < entries; ++bits) {
            uint32_t zeros = 0;
            while (!((bits >> zeros) & 1))
                ++zeros;
            if (2 * zeros + 1 > 11)
                continue;
            uint32_t value = 1;
            for (uint32_t k = 0; k < zeros; ++k)
                value = value << 1 | ((bits >> (zeros + 1 + k)) & 1);
            entry[bits] = uint16_t(value << 4 | (2 * zeros + 1));
        }
    }
};
inline constexpr ShortGammaCodes short_gamma_codes{};

// The control stream read through 64-bit windows, for the inner loops of
// the run walks: it takes the same bits as a plain reader of one bit at a
// time and fails in the same places. Bits are taken least significant bit
// of each byte first, so a window holds the next bit in its bit 0.
class ControlBits {
public:
    ControlBits(const uint8_t* data, uint32_t length) : data_(data), bits_(uint64_t(length) * 8) {}

    bool read_bit(uint32_t& bit)
    {
        cached_ = 0;
        return take_bit(bit);
    }

    // A code of n zeros, a 1 and n digits is 2n + 1 bits long. The codes of
    // up to 11 bits, nearly all of those of run lengths, come from a table
    // of the next 11 bits, taken from a cache of the next bits: a few
    // operations on a register and no branch on the code's length, which
    // is hard to predict. The cache is filled from the 8 bytes from the
    // current one, while 64 bits are left.
    Error read_gamma(uint32_t& value)
    {
        if (cached_ < 11) {
            if (bits_ - position_ < 64)
                return read_long_gamma(value);
            cache_ = load_window();
            cached_ = 64 - uint32_t(position_ & 7);
        }
        const uint32_t entry = short_gamma_codes.entry[cache_ & (ShortGammaCodes::entries - 1)];
        if (entry == 0)
            return read_long_gamma(value);
        const uint32_t length = entry & 15;
        value = entry >> 4;
        cache_ >>= length;
        cached_ -= length;
        position_ += length;
        return Error::none;
    }

private:
    // When at least 64 bits are left, the window holds 57 of them, so every
    // code of up to 27 zeros is read from it at once: the zeros are counted
    // as the window's trailing zero bits, and the digits, which arrive most
    // significant first, are the next n bits reversed. Longer codes and
    // those near the end take the bit by bit way.
    Error read_long_gamma(uint32_t& value)
    {
        cached_ = 0;
        if (bits_ - position_ >= 64) {
            const uint64_t window = load_window();
            if (window != 0) {
                const uint32_t zeros = count_trailing_zeros(window);
                if (zeros <= 27) {
                    const uint32_t digits = uint32_t(window >> (zeros + 1)) & ((uint32_t(1) << zeros) - 1);
                    value = uint32_t(1) << zeros | reverse_low_bits(digits, zeros);
                    position_ += 2 * zeros + 1;
                    return Error::none;
                }
            }
        }
        return read_gamma_bitwise(value);
    }

    bool take_bit(uint32_t& bit)
    {
        if (position_ >= bits_)
            return false;
        bit = (data_[position_ >> 3] >> (position_ & 7)) & 1;
        ++position_;
        return true;
    }

    // The 8 bytes from the current one, shifted so that bit 0 is the next bit.
    uint64_t load_window() const
    {
        const uint8_t* p = data_ + (position_ >> 3);
        uint64_t window;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(&window, p, sizeof window);
#else
        window = 0;
        for (int i = 7; i >= 0; --i)
            window = window << 8 | p[i];
#endif
        return window >> (position_ & 7);
    }

    static uint32_t count_trailing_zeros(uint64_t word)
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

    static uint32_t reverse_low_bits(uint32_t bits, uint32_t count)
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

    Error read_gamma_bitwise(uint32_t& value)
    {
        return read_gamma_bit_by_bit([this](uint32_t& bit) { return take_bit(bit); }, value);
    }

    const uint8_t* data_;
    uint64_t bits_;
    // The next bit's place in the stream.
    uint64_t position_ = 0;
    // The next cached_ bits, the next one in bit 0; the bits above them are 0.
    uint64_t cache_ = 0;
    uint32_t cached_ = 0;
};


// Reads T, the length of the expanded sequence, from the start of the
// control stream: control_stream_exhausted or gamma_code_too_long.
Error read_expanded_length(const uint8_t* control, uint32_t control_length, uint32_t& total);

// A position in the expanded sequence of streams that check_zero_runs
// accepted, from which the sequence can be produced piece by piece without
// being held whole: the control stream's reader, the run in progress and
// the position in the data stream. Copies are independent cursors.
class RunCursor {
public:
    // produce may write up to this many bytes past the count it is given.
    static constexpr size_t slack = 32;

    // A cursor over nothing, to be assigned one from check_zero_runs.
    RunCursor() : RunCursor(nullptr, 0, nullptr, 0) {}

    // Moves on by count bytes without producing them.
    void skip(uint64_t count);
    // Writes the next count bytes of the sequence to out, which has room
    // for count + slack bytes. The sequence must hold count more bytes.
    void produce(uint8_t* out, size_t count);

private:
    friend Error check_zero_runs(const uint8_t*, uint32_t, const uint8_t*, uint32_t, uint64_t, uint32_t&,
                                 RunCursor (&)[4]);
    RunCursor(const uint8_t* data, uint32_t data_length, const uint8_t* control, uint32_t control_length)
        : bits_(control, control_length), data_(data), data_length_(data_length)
    {
    }
    // Reads the length of the next run, which the control stream holds.
    void next_run();

    ControlBits bits_;
    const uint8_t* data_;
    uint32_t data_length_;
    uint32_t data_position_ = 0;
    // Bytes left in the run in progress; when 0, the next run comes next.
    uint32_t run_left_ = 0;
    // Whether the run in progress, or the run before the next one, copies.
    bool copy_ = false;
};

// Walks the runs to T, writing nothing, and reports the first fault:
//   control_stream_exhausted, gamma_code_too_long
//   too_large                   T passes max_length
//   run_passes_expanded_length  the runs do not add up to exactly T
//   data_stream_exhausted       copy runs want more bytes than data holds
// Nothing of T's size is allocated. On success total is T, and quarters[p]
// stands at position p * (T / 4) of the sequence, the start of plane p.
Error check_zero_runs(const uint8_t* data, uint32_t data_length, const uint8_t* control, uint32_t control_length,
                      uint64_t max_length, uint32_t& total, RunCursor (&quarters)[4]);

} // namespace kit
