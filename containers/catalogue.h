// What a front end lists of a container before it decodes anything: every
// item that the walk finds, with what its headers tell (kind, sizes,
// placement, output name, an embedded file's type) and the problem that
// decoding it would meet first, or the one that ended the walk. The walks
// stop where the programs' walks stop. A catalogue holds at most max_items
// items, then one of too_many_items, so that a browsing program's memory
// and time stay bounded whatever the file's count of (empty) tags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "containers/edition.h"
#include "containers/walk.h"
#include "containers/walk_item.h"
#include "containers/zt_walk.h"

namespace kit {

constexpr uint32_t DEFAULT_MAX_ITEMS = 65536;

enum class CatalogueKind {
    picture,
    alpha_map,
    embedded_file, // of a known type: extension says which
    unknown_file,  // an embedded file of no known type, which the programs skip
    entry,         // a ZT entry
    problem,       // what ended the walk; only where is known
};

struct CatalogueOptions {
    const EditionRules* edition = &edition_rules(Edition::v1_04);
    // Pictures on their canvas also where the edition does not place them.
    bool place_on_canvas = false;
    uint64_t max_picture_bytes = UINT32_MAX;
    uint32_t max_items = DEFAULT_MAX_ITEMS;
};

struct CatalogueItem {
    CatalogueKind kind = CatalogueKind::problem;
    // What decoding the item would meet first, or what ended the walk here.
    Error problem = Error::none;
    // A ZT entry's where, content_offset and content_size (its packed
    // bytes), and tag_index its index, are set as for a walk's item.
    WalkItem walk;
    ZtEntryHeader entry;
    // What the programs add to the input's path without its extension to
    // name the item's file: "+000+001+x8y4"; an entry's "+004+name".
    std::string name_suffix;
    // An embedded file's extension by its first and last bytes, with its dot.
    std::string extension;
    // What the item decodes to, where it passes its checks: a picture's
    // size (its canvas's, when placed), and the bytes of its rows
    // (bytes_per_pixel each, unpadded) or of the embedded file.
    uint32_t decoded_width = 0;
    uint32_t decoded_height = 0;
    uint64_t decoded_size = 0;
};

inline bool has_pixels(const CatalogueItem& item)
{
    return item.kind == CatalogueKind::picture || item.kind == CatalogueKind::alpha_map;
}

struct Catalogue {
    ContainerKind kind = ContainerKind::unknown;
    // Whether pictures decode on their canvas: the edition's or the option's.
    bool on_canvas = false;
    std::vector<CatalogueItem> items;
    // HG-3's frames whose "stdinfo" was read, empty frames included.
    std::vector<FrameLayout> frames;
};

// The items of an HG-3 or HG-2 container held whole; none when its magic
// names neither.
Catalogue list_container_items(ByteSpan container, const CatalogueOptions& options);

// Every entry of a ZT archive held whole, those without data included.
Catalogue list_archive_entries(ByteSpan archive);

} // namespace kit
