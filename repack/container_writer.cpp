#include "repack/container_writer.h"

#include <algorithm>

#include "repack/splice.h"

namespace kit {

namespace {

constexpr uint64_t tag_header_size = 16;
constexpr uint64_t tag_length_offset = 12;
constexpr uint64_t tag_next_offset = 8;
constexpr uint64_t image_header_kept = 8; // the image header's words before the four sizes
constexpr uint64_t hg2_width_offset = 12;
constexpr uint64_t hg2_sizes_offset = 32;

// A length or offset that a repacked file may change, measured in the
// original and recomputed in the written file.
struct Derived {
    uint64_t from = 0;
    uint64_t to = 0;
    bool file_size = false;
};

// An uninterpreted word that in the original equals one of the candidates
// is recomputed in that sense; else it is copied. The first candidate that
// matches wins.
void derive_word(Splicer& splicer, ByteSpan original, uint64_t offset, std::initializer_list<Derived> candidates)
{
    if (offset + 4 > original.size)
        return;
    const uint32_t word = load_le32(original.data + offset);
    for (const Derived& candidate : candidates) {
        const uint64_t value = candidate.file_size ? original.size : candidate.to - candidate.from;
        if (value != word)
            continue;
        if (candidate.file_size)
            splicer.set_file_size(offset);
        else
            splicer.set_distance(offset, candidate.from, candidate.to);
        return;
    }
}

std::vector<uint8_t> le32_words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    size_t at = 0;
    for (const uint32_t word : words) {
        store_le32(bytes.data() + at, word);
        at += 4;
    }
    return bytes;
}

uint64_t content_end(const WalkItem& walk)
{
    return walk.content_offset + walk.content_size;
}

// The content header and content of a replaced HG-3 tag, from its content
// header on.
std::vector<uint8_t> tag_body(ByteSpan original, const CatalogueItem& item, const NewContent& content)
{
    std::vector<uint8_t> body;
    switch (item.walk.kind) {
    case ItemKind::picture: {
        const uint8_t* kept = original.data + item.walk.header_offset + tag_header_size;
        body.assign(kept, kept + image_header_kept);
        const BlockSizes& sizes = content.sizes;
        const std::vector<uint8_t> words =
            le32_words({sizes.data_packed_size, sizes.data_size, sizes.control_packed_size, sizes.control_size});
        body.insert(body.end(), words.begin(), words.end());
        break;
    }
    case ItemKind::alpha_map:
        body = le32_words({uint32_t(content.bytes.size()), content.declared_size});
        break;
    case ItemKind::embedded_file: break;
    }
    body.insert(body.end(), content.bytes.begin(), content.bytes.end());
    return body;
}

Error write_hg3(ByteSpan original, const Catalogue& catalogue, const std::vector<NewContent>& contents,
                const std::vector<NewFrameSize>& sizes, std::vector<uint8_t>& out)
{
    Splicer splicer(original);
    for (const NewContent& content : contents) {
        const CatalogueItem& item = catalogue.items[content.item];
        const uint64_t header = item.walk.header_offset;
        std::vector<uint8_t> body = tag_body(original, item, content);
        if (body.size() > UINT32_MAX)
            return Error::too_large;
        splicer.set_word(header + tag_length_offset, uint32_t(body.size()));
        splicer.replace(header + tag_header_size, content_end(item.walk), std::move(body));
    }
    for (const NewFrameSize& size : sizes)
        for (const FrameLayout& frame : catalogue.frames)
            if (frame.frame_index == size.frame_index) {
                splicer.set_word(frame.stdinfo_offset + tag_header_size, size.width);
                splicer.set_word(frame.stdinfo_offset + tag_header_size + 4, size.height);
            }

    // The tag headers of each frame in order, "stdinfo" first: a "next"
    // word that is the distance to the next tag header stays so.
    std::vector<uint64_t> tags;
    size_t at = 0;
    for (size_t f = 0; f < catalogue.frames.size(); ++f) {
        const FrameLayout& frame = catalogue.frames[f];
        tags.assign(1, frame.stdinfo_offset);
        for (; at < catalogue.items.size(); ++at) {
            const CatalogueItem& item = catalogue.items[at];
            if (item.kind == CatalogueKind::problem || item.walk.frame_index != frame.frame_index)
                break;
            tags.push_back(item.walk.header_offset);
        }
        for (size_t t = 0; t + 1 < tags.size(); ++t)
            derive_word(splicer, original, tags[t] + tag_next_offset, {{tags[t], tags[t + 1]}});
        // A frame header's first word that is the distance to the next one.
        if (f + 1 < catalogue.frames.size())
            derive_word(splicer, original, frame.header_offset,
                        {{frame.header_offset, catalogue.frames[f + 1].header_offset}});
    }
    // The file header's words after the magic: the file's size, if either is.
    derive_word(splicer, original, 4, {{0, 0, true}});
    derive_word(splicer, original, 8, {{0, 0, true}});
    return splicer.write(out);
}

Error write_hg2(ByteSpan original, const Catalogue& catalogue, const std::vector<NewContent>& contents,
                const std::vector<NewFrameSize>& sizes, std::vector<uint8_t>& out)
{
    Splicer splicer(original);
    for (const NewContent& content : contents) {
        const CatalogueItem& item = catalogue.items[content.item];
        const BlockSizes& block = content.sizes;
        for (const auto& [offset, value] :
             {std::pair{hg2_sizes_offset, block.data_packed_size}, std::pair{hg2_sizes_offset + 4, block.data_size},
              std::pair{hg2_sizes_offset + 8, block.control_packed_size},
              std::pair{hg2_sizes_offset + 12, block.control_size}})
            splicer.set_word(offset, value);
        splicer.replace(item.walk.content_offset, content_end(item.walk), content.bytes);
        // Uninterpreted header words that were the file's size, or where
        // the streams end.
        const uint64_t streams_end = content_end(item.walk);
        for (const uint64_t offset : {4u, 24u, 28u, 48u, 52u, 72u, 76u, 80u, 84u})
            if (offset + 4 <= item.walk.content_offset)
                derive_word(splicer, original, offset, {{0, 0, true}, {0, streams_end}});
    }
    for (const NewFrameSize& size : sizes) {
        splicer.set_word(hg2_width_offset, size.width);
        splicer.set_word(hg2_width_offset + 4, size.height);
    }
    return splicer.write(out);
}

} // namespace

Error write_repacked_container(ByteSpan original, const Catalogue& catalogue, const std::vector<NewContent>& contents,
                               const std::vector<NewFrameSize>& sizes, std::vector<uint8_t>& out)
{
    switch (catalogue.kind) {
    case ContainerKind::hg3: return write_hg3(original, catalogue, contents, sizes, out);
    case ContainerKind::hg2: return write_hg2(original, catalogue, contents, sizes, out);
    case ContainerKind::unknown: break;
    }
    return Error::not_a_container;
}

Error write_repacked_archive(ByteSpan original, const Catalogue& catalogue, const std::vector<NewContent>& contents,
                             std::vector<uint8_t>& out)
{
    constexpr uint64_t packed_size_offset = 276;
    constexpr uint64_t leading_words = 4;
    Splicer splicer(original);
    for (const NewContent& content : contents) {
        const CatalogueItem& entry = catalogue.items[content.item];
        const uint64_t header = entry.walk.header_offset;
        if (content.bytes.size() > UINT32_MAX)
            return Error::too_large;
        splicer.set_word(header + packed_size_offset, uint32_t(content.bytes.size()));
        splicer.set_word(header + packed_size_offset + 4, content.declared_size);
        splicer.replace(entry.walk.content_offset, content_end(entry.walk), content.bytes);
    }
    // A leading word that is the entry's offset in the archive, or its
    // length (header and packed bytes), stays so.
    for (const CatalogueItem& entry : catalogue.items) {
        if (entry.kind != CatalogueKind::entry)
            continue;
        const uint64_t header = entry.walk.header_offset;
        for (uint64_t word = 0; word < leading_words; ++word)
            derive_word(splicer, original, header + 4 * word, {{0, header}, {header, content_end(entry.walk)}});
    }
    return splicer.write(out);
}

} // namespace kit
