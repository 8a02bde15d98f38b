#include "decode/zero_runs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kit {

Error read_expanded_length(const uint8_t* control, uint32_t control_length, uint32_t& total)
{
    ControlBits bits(control, control_length);
    uint32_t copy;
    if (!bits.read_bit(copy))
        return Error::control_stream_exhausted;
    return bits.read_gamma(total);
}

Error check_zero_runs(const uint8_t* data, uint32_t data_length, const uint8_t* control, uint32_t control_length,
                      uint64_t max_length, uint32_t& total, RunCursor (&quarters)[4])
{
    // The walk's state is kept in locals, which stay in registers.
    ControlBits bits(control, control_length);
    uint32_t first_copy;
    if (!bits.read_bit(first_copy))
        return Error::control_stream_exhausted;
    uint32_t length;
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
    uint64_t copy_mask = first_copy ? ~uint64_t(0) : 0;
    while (output < length) {
        uint32_t run;
        if (const Error error = bits.read_gamma(run); error != Error::none)
            return error;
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
            mark.copy_ = copy_mask != 0;
            mark.run_left_ = uint32_t(output - next_mark);
            mark.data_position_ = uint32_t(data_position + ((next_mark - start) & copy_mask));
        }
        copy_mask = ~copy_mask;
    }
    total = length;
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

void RunCursor::produce(uint8_t* out, size_t count)
{
    // Every piece of a run starts with one fixed-size copy, from the data
    // stream or from zeros, which may write past the piece: the next piece
    // overwrites those bytes, or the slack takes them. Only longer pieces
    // need more, so that the common case has no branch on the length.
    static constexpr uint8_t zeros[slack] = {};
    // The state is kept in locals, which stay in registers.
    ControlBits bits = bits_;
    uint32_t data_position = data_position_;
    uint32_t run_left = run_left_;
    bool copy = copy_;
    while (count > 0) {
        if (run_left == 0) {
            bits.read_gamma(run_left);
            copy = !copy;
        }
        const uint32_t step = uint32_t(std::min<size_t>(count, run_left));
        // Near the data stream's end, copies take only their own bytes.
        const bool whole_copy = !copy || data_length_ - data_position >= slack;
        const uint8_t* from = copy ? data_ + data_position : zeros;
        if (step <= slack && whole_copy)
            std::memcpy(out, from, slack);
        else if (copy)
            std::memcpy(out, from, step);
        else
            std::memset(out, 0, step);
        if (copy)
            data_position += step;
        out += step;
        run_left -= step;
        count -= step;
    }
    bits_ = bits;
    data_position_ = data_position;
    run_left_ = run_left;
    copy_ = copy;
}

} // namespace kit
