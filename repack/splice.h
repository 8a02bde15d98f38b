// A container written anew as its original's bytes with some ranges put
// in place of others and some 32-bit words set, so that every byte that no
// edit touches is copied as it stands.
#pragma once

#include <cstdint>
#include <vector>

#include "base/byte_buffer.h"
#include "base/error.h"

namespace kit {

class Splicer {
public:
    explicit Splicer(ByteSpan original) : original_(original) {}

    // The original's bytes [begin, end) give way to bytes. Ranges may not
    // overlap; they are given in any order.
    void replace(uint64_t begin, uint64_t end, std::vector<uint8_t> bytes);
    // The little-endian word at offset, outside every replaced range, is set
    // to value.
    void set_word(uint64_t offset, uint32_t value);
    // Or to the distance in the written file between what stands at the
    // original offsets from and to.
    void set_distance(uint64_t offset, uint64_t from, uint64_t to);
    // Or to the written file's size.
    void set_file_size(uint64_t offset);

    // Where what stood at the original offset stands in the written file;
    // an offset inside a replaced range maps to that range's start.
    uint64_t written_offset(uint64_t original_offset) const;
    uint64_t written_size() const;

    // The written file: too_large where it or a word's value passes 32 bits.
    Error write(std::vector<uint8_t>& out);

private:
    struct Range {
        uint64_t begin = 0;
        uint64_t end = 0;
        std::vector<uint8_t> bytes;
        // How far the ranges up to this one, it included, move what follows
        // it (modulo 2^64: a shrinking range moves it back).
        uint64_t shift_after = 0;
    };
    enum class WordKind { value, distance, file_size };
    struct Word {
        uint64_t offset = 0;
        WordKind kind = WordKind::value;
        uint64_t a = 0; // the value, or the distance's start
        uint64_t b = 0; // the distance's end
    };
    uint64_t resolve(const Word& word) const;

    ByteSpan original_;
    std::vector<Range> ranges_; // by begin
    std::vector<Word> words_;
};

} // namespace kit
