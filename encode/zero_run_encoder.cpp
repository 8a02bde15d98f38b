#include "encode/zero_run_encoder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

inline uint32_t count_trailing_zeros(uint64_t word)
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

// The runs as they are found, the bytes of each copy run moved down to the
// end of the data stream so far, which never passes them.
class RunSplit {
public:
    RunSplit(uint8_t* sequence, uint8_t* control, uint32_t zero_stretch, bool first_copies)
        : sequence_(sequence), data_(sequence), bits_(control), zero_stretch_(zero_stretch),
          in_copy_(first_copies), copy_open_(first_copies)
    {
    }

    ControlWriter& bits() { return bits_; }

    // The bytes change kind at position x.
    void boundary(size_t x)
    {
        if (in_copy_) {
            copy_end_ = x;
            in_copy_ = false;
            return;
        }
        in_copy_ = true;
        if (!copy_open_) {
            // The first run, of zeros.
            bits_.gamma(uint32_t(x));
            copy_open_ = true;
        } else {
            if (x - copy_end_ <= zero_stretch_)
                return;
            copy(run_start_, copy_end_);
            bits_.gamma(uint32_t(x - copy_end_));
        }
        run_start_ = x;
    }

    // The last run, which ends at T; returns the data stream's size.
    size_t finish(size_t expanded_length)
    {
        if (in_copy_) {
            copy(run_start_, expanded_length);
        } else if (copy_open_) {
            copy(run_start_, copy_end_);
            bits_.gamma(uint32_t(expanded_length - copy_end_));
        } else {
            bits_.gamma(uint32_t(expanded_length));
        }
        return size_t(data_ - sequence_);
    }

private:
    // The copy run from begin to end: its code, its bytes. 16 bytes move at
    // a time where the data stream's end lies at least that far below them;
    // the bytes written past the run's own are below its end.
    void copy(size_t begin, size_t end)
    {
        const size_t count = end - begin;
        bits_.gamma(uint32_t(count));
        const uint8_t* from = sequence_ + begin;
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
    uint32_t zero_stretch_;
    bool in_copy_;   // the bytes before the next boundary are not zeros
    bool copy_open_; // a copy run begins at run_start_: not in the first zero run
    size_t run_start_ = 0;
    size_t copy_end_ = 0; // where the zeros after the open copy run begin
};

} // namespace

Error encode_zero_runs(uint8_t* sequence, uint32_t expanded_length, uint32_t zero_stretch, uint32_t& data_size,
                       ByteBuffer& control)
{
    data_size = 0;
    if (!control.allocate(size_t(max_control_size(expanded_length)) + CONTROL_WRITER_ROOM))
        return Error::out_of_memory;
    const bool first_copies = sequence[0] != 0;
    RunSplit split(sequence, control.data(), zero_stretch, first_copies);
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
            split.boundary(block + count_trailing_zeros(changes));
    }
    data_size = uint32_t(split.finish(expanded_length));
    control.shrink(split.bits().finish());
    return Error::none;
}

} // namespace kit
