// What a walk over an image container finds, item by item and in the
// container's order, handed to a visitor: the converter writes every item as
// a file, the catalogue (catalogue.h) records where each one lies for the
// front ends that decode it on demand.
// The walks themselves are in hg3_walk.h and hg2.h, the walk of either by
// its magic in walk.h.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/input.h"
#include "decode/canvas.h"
#include "decode/image_block.h"

namespace kit {

enum class ItemKind {
    picture,       // an encoded picture block
    alpha_map,     // one zlib stream of one byte per pixel, top row first
    embedded_file, // any other content, kept as it is
};

struct WalkItem {
    ItemKind kind = ItemKind::picture;
    // How messages name the item: "frame 0, tag 2", or "picture" in HG-2.
    std::string where;
    uint32_t frame_index = 0;
    uint32_t tag_index = 0;
    // Whether the item's output name carries the frame and tag parts.
    bool numbered = false;
    // The tag's name as stored, zero-padded; all zero in HG-2.
    uint8_t tag_name[8] = {};
    // The frame's picture size; an alpha map's bytes_per_pixel is 1.
    PictureGeometry geometry;
    Placement placement;
    // A picture's block sizes.
    BlockSizes sizes;
    // An alpha map's packed size and declared inflated size.
    uint32_t packed_size = 0;
    uint32_t declared_size = 0;
    // Where the item's headers begin: its tag header, or HG-2's header.
    uint64_t header_offset = 0;
    // Where the item's content begins in the input, behind its header, and
    // how many bytes of it the walk passes over.
    uint64_t content_offset = 0;
    uint64_t content_size = 0;
};

// Where an HG-3 frame lies: its 8-byte frame header (the first frame's at
// offset 12, inside the leading block) and its "stdinfo" tag behind it.
struct FrameLayout {
    uint32_t frame_index = 0;
    uint64_t header_offset = 0;
    uint64_t stdinfo_offset = 0;
};

class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    // The input stands at item.content_offset; the visitor may read the
    // content. Returns whether the walk goes on, which it then does at
    // content_offset + content_size.
    virtual bool visit(ByteReader& input, const WalkItem& item) = 0;
    // An HG-3 frame whose "stdinfo" was read, before its tags.
    virtual void frame(const FrameLayout&) {}
    // The walk could not read a header ("leading block", "frame 1",
    // "frame 0, tag 3", "header"): truncated, or read_failed when the
    // reader failed; it stops.
    virtual void problem(const std::string& where, const Status& status) = 0;
};

} // namespace kit
