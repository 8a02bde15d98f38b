#include "encode/zero_run_encoder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/bits.h"
#include "encode/control_writer.h"

namespace kit {

namespace {

// Bit i set where byte i of the 64 at p is not zero.
inline uint64_t nonzero_mask(const uint8_t* p)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    uint64_t zeros = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        zeros |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)))) << (16 * i);
    }
    return ~zeros;
#else
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        mask |= uint64_t(p[i] != 0) << i;
    return mask;
#endif
}

// The runs as they are found, the bytes of each copy run moved down to the
// end of the data stream so far, which never passes them.
class RunSplit {
public:
    RunSplit(uint8_t* sequence, uint8_t* control, bool first_copies)
        : sequence_(sequence), data_(sequence), bits_(control), copy_(first_copies)
    {
    }

    ControlWriter& bits() { return bits_; }

    // The run in progress ends at position end, where the next one begins.
    void run_ends(size_t end)
    {
        const size_t count = end - start_;
        bits_.gamma(uint32_t(count));
        if (copy_)
            move_data(sequence_ + start_, count);
        start_ = end;
        copy_ = !copy_;
    }

    size_t data_size() const { return size_t(data_ - sequence_); }

private:
    // 16 bytes at a time where the data stream's end lies at least that far
    // below them: the bytes written past the run's own are below its end.
    void move_data(const uint8_t* from, size_t count)
    {
        if (from - data_ >= 16) {
            for (size_t done = 0; done < count; done += 16)
                std::memcpy(data_ + done, from + done, 16);
        } else if (from != data_) {
            std::memmove(data_, from, count);
        }
        data_ += count;
    }

    uint8_t* sequence_;
    uint8_t* data_;
    ControlWriter bits_;
    bool copy_; // the kind of the run in progress
    size_t start_ = 0;
};

} // namespace

Error encode_zero_runs(uint8_t* sequence, uint32_t expanded_length, uint32_t& data_size, ByteBuffer& control)
{
    data_size = 0;
    if (!control.allocate(size_t(max_control_size(expanded_length)) + CONTROL_WRITER_ROOM))
        return Error::out_of_memory;
    const bool first_copies = sequence[0] != 0;
    RunSplit split(sequence, control.data(), first_copies);
    split.bits().put(first_copies, 1);
    split.bits().gamma(expanded_length);

    // Where a byte's kind differs from the one before it, 64 bytes at a time.
    uint64_t carry = first_copies;
    for (size_t block = 0; block < expanded_length; block += 64) {
        const uint64_t nonzero = nonzero_mask(sequence + block);
        uint64_t changes = nonzero ^ (nonzero << 1 | carry);
        carry = nonzero >> 63;
        if (expanded_length - block < 64)
            changes &= (uint64_t(1) << (expanded_length - block)) - 1;
        for (; changes; changes &= changes - 1)
            split.run_ends(block + count_trailing_zeros(changes));
    }
    split.run_ends(expanded_length);
    data_size = uint32_t(split.data_size());
    control.shrink(split.bits().finish());
    return Error::none;
}

} // namespace kit
