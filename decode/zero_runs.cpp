#include "decode/zero_runs.h"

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

Error expand_zero_runs(const uint8_t* data, uint32_t data_length, const uint8_t* control, uint32_t control_length,
                       uint64_t max_length, ByteBuffer& expanded)
{
    expanded.reset();
    BitReader reader(control, control_length);
    uint32_t copy;
    if (!reader.read_bit(copy))
        return Error::control_stream_exhausted;
    uint32_t total;
    if (const Error error = reader.read_gamma(total); error != Error::none)
        return error;
    if (total > max_length)
        return Error::too_large;

    // Zero runs are left as allocated.
    ByteBuffer buffer;
    if (!buffer.allocate_zeroed(total))
        return Error::out_of_memory;

    uint32_t output = 0;
    uint32_t data_position = 0;
    while (output < total) {
        uint32_t run;
        if (const Error error = reader.read_gamma(run); error != Error::none)
            return error;
        if (run > total - output)
            return Error::run_passes_expanded_length;
        if (copy) {
            if (run > data_length - data_position)
                return Error::data_stream_exhausted;
            std::memcpy(buffer.data() + output, data + data_position, run);
            data_position += run;
        }
        copy = !copy;
        output += run;
    }
    expanded = std::move(buffer);
    return Error::none;
}

} // namespace kit
