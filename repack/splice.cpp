/*
 * Collects edits to an original container and turns them into the written file in one pass. Ranges
 * stay sorted by begin with a running shift, so that a binary search maps an original offset to
 * its written place. Words are only noted under their original offsets and resolved in write, so
 * ranges and words may be given in any order before it.
 */
#include "repack/splice.h"

#include <algorithm>


namespace kit {

void Splicer::replace(uint64_t begin, uint64_t end, std::vector<uint8_t> bytes)
{
    const auto at = std::upper_bound(ranges_.begin(), ranges_.end(), begin,
                                     [](uint64_t offset, const Range& range) { return offset < range.begin; });
    const size_t index = size_t(at - ranges_.begin());
    ranges_.insert(at, {begin, end, std::move(bytes), 0});
    // Each range's shift counts every range up to it.
    uint64_t shift = index == 0 ? 0 : ranges_[index - 1].shift_after;
    // Ranges before the new one keep their shift; it and those after it need a new one. Putting 4
    // bytes in place of [10, 20) adds 4 - 10, which wraps to 2^64 - 6; added to offset 30, that
    // wraps again and gives 24.
    for (size_t i = index; i < ranges_.size(); ++i) {
        shift += ranges_[i].bytes.size() - (ranges_[i].end - ranges_[i].begin);
        ranges_[i].shift_after = shift;
    }
}

void Splicer::set_word(uint64_t offset, uint32_t value)
{
    words_.push_back({offset, WordKind::value, value, 0});
}

void Splicer::set_distance(uint64_t offset, uint64_t from, uint64_t to)
{
    words_.push_back({offset, WordKind::distance, from, to});
}

void Splicer::set_file_size(uint64_t offset)
{
    words_.push_back({offset, WordKind::file_size, 0, 0});
}

uint64_t Splicer::written_offset(uint64_t original_offset) const
{
    // The last range that begins before the offset, and how far the ranges
    // up to it have moved what follows them.
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), original_offset,
                                        [](uint64_t offset, const Range& range) { return offset <= range.begin; });
    if (after == ranges_.begin())
        return original_offset;
    const Range& range = *(after - 1);
    // The search for begin itself finds only ranges before this one, so without overlaps the call
    // goes one level deep.
    if (original_offset < range.end)
        return written_offset(range.begin);
    return original_offset + range.shift_after;
}

uint64_t Splicer::written_size() const
{
    return written_offset(original_.size);
}

uint64_t Splicer::resolve(const Word& word) const
{
    switch (word.kind) {
    case WordKind::value: return word.a;
    // An end written before its start wraps to a huge value, which write answers with too_large.
    case WordKind::distance: return written_offset(word.b) - written_offset(word.a);
    case WordKind::file_size: return written_size();
    }
    return 0;
}

Error Splicer::write(std::vector<uint8_t>& out)
{
    out.clear();
    const uint64_t size = written_size();
    if (size > UINT32_MAX)
        return Error::too_large;
    out.reserve(size_t(size));
    uint64_t at = 0;
    for (const Range& range : ranges_) {
        out.insert(out.end(), original_.data + at, original_.data + range.begin);
        out.insert(out.end(), range.bytes.begin(), range.bytes.end());
        at = range.end;
    }
    out.insert(out.end(), original_.data + at, original_.data + original_.size);
    // Words come last, as the bytes they overwrite must already be in out.
    for (const Word& word : words_) {
        const uint64_t value = resolve(word);
        if (value > UINT32_MAX)
            return Error::too_large;
        store_le32(out.data() + written_offset(word.offset), uint32_t(value));
    }
    return Error::none;
}

} // namespace kit
