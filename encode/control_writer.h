// The control stream's writer for the run split (encode/zero_run_encoder.cpp)
// and for the tests that read its codes back one bit at a time; internal to
// the encoder, whose interface is encode/image_block_encoder.h.
// Bits go least significant bit of each byte first; a gamma code of v >= 1
// is n zero bits, a 1 bit, then the n binary digits of v below its leading
// 1, most significant first. Zero bits fill the last byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kit {

namespace control_codes {

// The codes of the values below 4096, most runs' lengths, in the order in
// which their bits are written (the first in bit 0): bits 0-23 the code,
// bits 24-31 its length.
constexpr uint32_t table_values = 4096;

// n, the place of value's leading 1.
constexpr uint32_t leading_bit(uint32_t value)
{
    uint32_t n = 0;
    while (n < 31 && value >> (n + 1))
        ++n;
    return n;
}

// The n digits of value below its leading 1, the most significant in bit 0.
constexpr uint32_t reversed_digits(uint32_t value, uint32_t n)
{
    uint32_t reversed = 0;
    for (uint32_t k = 0; k < n; ++k)
        reversed |= ((value >> k) & 1) << (n - 1 - k);
    return reversed;
}

struct GammaTable {
    uint32_t code[table_values];
    constexpr GammaTable() : code{}
    {
        for (uint32_t v = 1; v < table_values; ++v) {
            const uint32_t n = leading_bit(v);
            code[v] = (uint32_t(1) << n | reversed_digits(v, n) << (n + 1)) | (2 * n + 1) << 24;
        }
    }
};

constexpr GammaTable gamma_table;

inline void store_le64(uint8_t* p, uint64_t v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(p, &v, sizeof v);
#else
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
#endif
}

} // namespace control_codes

// Bits written through a 64-bit word that is stored whole after every
// code, so that the buffer needs CONTROL_WRITER_ROOM bytes past the last
// byte written.
constexpr size_t CONTROL_WRITER_ROOM = 8;

class ControlWriter {
public:
    explicit ControlWriter(uint8_t* out) : begin_(out), out_(out) {}

    // count bits, at most 56, the first in bit 0 of bits, none above.
    void put(uint64_t bits, uint32_t count)
    {
        word_ |= bits << fill_;
        fill_ += count;
        control_codes::store_le64(out_, word_);
        out_ += fill_ >> 3;
        word_ >>= fill_ & ~uint32_t(7);
        fill_ &= 7;
    }

    // value at least 1; a code of up to 63 bits.
    void gamma(uint32_t value)
    {
        using namespace control_codes;
        if (value < table_values) {
            const uint32_t code = gamma_table.code[value];
            put(code & 0xFFFFFF, code >> 24);
            return;
        }
        const uint32_t n = leading_bit(value);
        put(0, n);
        put(1 | uint64_t(reversed_digits(value, n)) << 1, n + 1);
    }

    // The bytes written so far, the last one filled with zero bits.
    size_t finish()
    {
        control_codes::store_le64(out_, word_);
        return size_t(out_ - begin_) + (fill_ ? 1 : 0);
    }

private:
    uint8_t* begin_;
    uint8_t* out_;
    uint64_t word_ = 0;
    uint32_t fill_ = 0; // bits in word_ not yet in a whole byte: below 8 between calls
};

} // namespace kit
