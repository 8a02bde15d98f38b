// The control stream's reader for the run walk (decode/zero_runs.cpp) and
// for the tests that compare it with a plain reader of one bit at a time.
// Not part of the decoder's interface: decode/zero_runs.h is.
// Bits are taken least significant bit of each byte first; the gamma
// codes are those that decode/zero_runs.h describes.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/error.h"

namespace kit {

// The control stream read through 64-bit windows: it takes the same bits
// as a plain reader of one bit at a time and fails in the same places. A
// window holds the next bit in its bit 0.
class ControlBits {
public:
    ControlBits(const uint8_t* data, uint32_t length) : data_(data), bits_(uint64_t(length) * 8) {}

    bool read_bit(uint32_t& bit)
    {
        if (position_ >= bits_)
            return false;
        bit = (data_[position_ >> 3] >> (position_ & 7)) & 1;
        ++position_;
        return true;
    }

    // A code read from the window where 64 bits are left and it has at
    // most 27 zeros, bit by bit otherwise: control_stream_exhausted, or
    // gamma_code_too_long (32 or more zeros; the value would not fit in
    // 32 bits). Defined in decode/zero_runs.cpp, beside the walk's own
    // reader of long codes.
    Error read_gamma(uint32_t& value);

    // Bits taken so far.
    uint64_t position() const { return position_; }

    // For the walks that keep their position in a register and move the
    // reader there only to read a code the careful way: whether 64 bits are
    // left from position, of which window_at then holds at least 57 (bit 0
    // is the bit at position; the bits above the stream's byte are 0).
    bool has_window_at(uint64_t position) const { return bits_ - position >= 64; }
    uint64_t window_at(uint64_t position) const
    {
        const uint8_t* p = data_ + (position >> 3);
        uint64_t window;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(&window, p, sizeof window);
#else
        window = 0;
        for (int i = 7; i >= 0; --i)
            window = window << 8 | p[i];
#endif
        return window >> (position & 7);
    }
    void move_to(uint64_t position) { position_ = position; }

private:
    const uint8_t* data_;
    uint64_t bits_;
    // The next bit's place in the stream.
    uint64_t position_ = 0;
};

} // namespace kit
