#include "decode/zero_runs.h"

#include <cstdint>
#include <cstring>

namespace kit {

bool BitReader::read_bit(uint32_t& bit)
{
    if (bit_index_ > 7) {
        if (remaining_ <= 1)
            return false;
        ++position_;
        --remaining_;
        bit_index_ = 0;
    }
    if (remaining_ == 0)
        return false;
    bit = (*position_ >> bit_index_) & 1;
    ++bit_index_;
    return true;
}

Error BitReader::read_gamma(uint32_t& value)
{
    uint32_t zeros = 0;
    uint32_t bit;
    for (;;) {
        if (!read_bit(bit))
            return Error::control_stream_exhausted;
        if (bit)
            break;
        if (++zeros == 32)
            return Error::gamma_code_too_long;
    }
    uint32_t result = 1;
    for (uint32_t k = 0; k < zeros; ++k) {
        if (!read_bit(bit))
            return Error::control_stream_exhausted;
        result = result << 1 | bit;
    }
    value = result;
    return Error::none;
}

Error read_expanded_length(const uint8_t* control, uint32_t control_length, uint32_t& total)
{
    BitReader reader(control, control_length);
    uint32_t copy;
    if (!reader.read_bit(copy))
        return Error::control_stream_exhausted;
    return reader.read_gamma(total);
}

namespace {

// The control stream read through a 64-bit window, for the expansion's
// inner loop; it takes the same bits as BitReader and fails in the same
// places. Bits are taken least significant bit of each byte first, so the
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

    // A code of n zeros, a 1 and n digits is 2n + 1 bits long. When at least
    // 64 bits are left, the window holds 57 of them, so every code of up to
    // 27 zeros is read from it at once: the zeros are counted as the
    // window's trailing zero bits, and the digits, which arrive most
    // significant first, are the next n bits reversed. Longer codes and
    // those near the end take the bit by bit way.
    Error read_gamma(uint32_t& value)
    {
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

private:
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
        uint32_t zeros = 0;
        uint32_t bit;
        for (;;) {
            if (!read_bit(bit))
                return Error::control_stream_exhausted;
            if (bit)
                break;
            if (++zeros == 32)
                return Error::gamma_code_too_long;
        }
        uint32_t result = 1;
        for (uint32_t k = 0; k < zeros; ++k) {
            if (!read_bit(bit))
                return Error::control_stream_exhausted;
            result = result << 1 | bit;
        }
        value = result;
        return Error::none;
    }

    const uint8_t* data_;
    uint64_t bits_;
    uint64_t position_ = 0;
};

// Runs up to this long are moved with one fixed-size copy, which may write
// past the run's end: the next run overwrites those bytes, and the buffer
// has this much room past its end for the last run.
constexpr uint32_t short_run = 16;

} // namespace

Error expand_zero_runs(const uint8_t* data, uint32_t data_length, const uint8_t* control, uint32_t control_length,
                       uint64_t max_length, ByteBuffer& expanded)
{
    expanded.reset();
    ControlBits reader(control, control_length);
    uint32_t copy;
    if (!reader.read_bit(copy))
        return Error::control_stream_exhausted;
    uint32_t total;
    if (const Error error = reader.read_gamma(total); error != Error::none)
        return error;
    if (total > max_length)
        return Error::too_large;

    // Zero runs longer than a short run keep the zeros of the allocation
    // past their first short_run bytes; fresh pages cost nothing to zero.
    ByteBuffer buffer;
    static_assert(sizeof(size_t) > sizeof(uint32_t), "a 32-bit length and the room past it fit in size_t");
    if (!buffer.allocate_zeroed(size_t(total) + short_run))
        return Error::out_of_memory;
    buffer.shrink(total);
    advise_huge_pages(buffer.data(), total);
    uint8_t* out = buffer.data();

    static constexpr uint8_t zeros[short_run] = {};
    uint32_t output = 0;
    uint32_t data_position = 0;
    while (output < total) {
        uint32_t run;
        if (const Error error = reader.read_gamma(run); error != Error::none)
            return error;
        if (run > total - output)
            return Error::run_passes_expanded_length;
        if (copy) {
            const uint32_t data_left = data_length - data_position;
            if (run > data_left)
                return Error::data_stream_exhausted;
            if (run <= short_run && data_left >= short_run)
                std::memcpy(out + output, data + data_position, short_run);
            else
                std::memcpy(out + output, data + data_position, run);
            data_position += run;
        } else {
            // Clears what the copy run before may have written past its end.
            std::memcpy(out + output, zeros, short_run);
        }
        copy = !copy;
        output += run;
    }
    expanded = std::move(buffer);
    return Error::none;
}

} // namespace kit
