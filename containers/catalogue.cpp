/*
 * Lists what a container or an archive holds, with sizes and name suffixes, without decoding
 * pictures. A walk calls a visitor for each item, and the visitor appends to one Catalogue.
 * Problems go into the same list in the order they are met, so a damaged input still shows what
 * came before the damage. For containers, on_canvas has to be set before the walk, since it
 * decides which size a picture is given.
 */
#include "containers/catalogue.h"

#include "base/file_type.h"
#include "base/input.h"
#include "containers/entry_names.h"
#include "containers/image_names.h"
#include "decode/canvas.h"
#include "decode/image_block.h"

namespace kit {

namespace {

// Keeps references to the options and the catalogue and a span of the container's bytes, so all
// three must outlive the walk.
class ItemLister final : public WalkVisitor {
public:
    ItemLister(ByteSpan container, const CatalogueOptions& options, Catalogue& catalogue)
        : container_(container), options_(options), catalogue_(catalogue)
    {
    }

    bool visit(ByteReader& input, const WalkItem& walk) override
    {
        // With max_items 100, the 101st item is replaced by one last entry that carries the
        // problem, and the walk is told to stop.
        if (catalogue_.items.size() >= options_.max_items) {
            problem(walk.where, Status{Error::too_many_items});
            return false;
        }
        // The reference stays good because nothing else is appended to items before visit returns.
        CatalogueItem& item = catalogue_.items.emplace_back();
        item.walk = walk;
        item.name_suffix = make_output_name("", walk.numbered, walk.frame_index, walk.tag_index,
                                            walk.placement.offset_x, walk.placement.offset_y,
                                            options_.edition->placement_in_names);
        switch (walk.kind) {
        case ItemKind::picture: item.kind = CatalogueKind::picture; break;
        case ItemKind::alpha_map: item.kind = CatalogueKind::alpha_map; break;
        // Stays unknown_file unless measure finds an extension for the content.
        case ItemKind::embedded_file: item.kind = CatalogueKind::unknown_file; break;
        }
        // As in the programs, content that the file does not hold ends the walk.
        if (walk.content_size > input.remaining()) {
            item.problem = Error::truncated;
            return false;
        }
        // A failure here marks only this item; the walk goes on to the next one. The truncation
        // check above must come first, because measure passes content_size bytes at content_offset
        // to the type guess.
        item.problem = measure(item);
        return true;
    }

    void problem(const std::string& where, const Status& status) override
    {
        // Such an entry has only a place and an error; the detail in status is dropped, and the
        // other fields keep their defaults.
        CatalogueItem& item = catalogue_.items.emplace_back();
        item.walk.where = where;
        item.problem = status.error;
    }

    void frame(const FrameLayout& frame) override { catalogue_.frames.push_back(frame); }

private:
    // The checks that decoding the item makes before it reads its streams,
    // in the same order, and the size of what it decodes to.
    Error measure(CatalogueItem& item) const
    {
        const WalkItem& walk = item.walk;
        if (walk.kind == ItemKind::embedded_file) {
            item.extension = guess_file_extension(container_.data + walk.content_offset, uint32_t(walk.content_size),
                                                  options_.edition->embedded_file_types);
            if (!item.extension.empty())
                item.kind = CatalogueKind::embedded_file;
            // An embedded file is not unpacked, so its stored size is also its decoded size.
            item.decoded_size = walk.content_size;
            return Error::none;
        }
        uint64_t bytes = 0;
        if (const Error error = picture_row_bytes(walk.geometry, bytes); error != Error::none)
            return error;
        // The picture's own size must fit the limit even when a canvas replaces it below.
        if (bytes > options_.max_picture_bytes)
            return Error::too_large;
        uint32_t width = walk.geometry.width;
        uint32_t height = walk.geometry.height;
        // Only pictures are placed; an alpha map keeps its own size. A 100 by 50 picture on a 640
        // by 480 canvas is listed as 640 by 480, with bytes counted for the canvas.
        if (walk.kind == ItemKind::picture && catalogue_.on_canvas) {
            if (const Error error =
                    canvas_size(walk.placement, walk.geometry.bytes_per_pixel, options_.max_picture_bytes, bytes);
                error != Error::none)
                return error;
            width = walk.placement.canvas_width;
            height = walk.placement.canvas_height;
        }
        // Filled in only after every check has passed, so a picture or map with a problem shows no
        // size from here.
        item.decoded_width = width;
        item.decoded_height = height;
        item.decoded_size = bytes;
        return Error::none;
    }

    ByteSpan container_;
    const CatalogueOptions& options_;
    Catalogue& catalogue_;
};

class EntryLister final : public ZtVisitor {
public:
    explicit EntryLister(Catalogue& catalogue) : catalogue_(catalogue) {}

    bool entry(ByteReader& archive, int32_t entry_index, const ZtEntryHeader& header) override
    {
        CatalogueItem& item = catalogue_.items.emplace_back();
        item.kind = CatalogueKind::entry;
        item.entry = header;
        item.walk.where = zt_entry_where(entry_index, header.entry_name);
        item.walk.tag_index = uint32_t(entry_index);
        // The archive already stands just past the entry's header: the header starts
        // ZT_ENTRY_HEADER_SIZE bytes back, and the packed data begins at the current position.
        item.walk.header_offset = archive.position() - ZT_ENTRY_HEADER_SIZE;
        item.walk.content_offset = archive.position();
        item.walk.content_size = header.packed_size;
        item.name_suffix = zt_output_path("", entry_index, header.entry_name);
        // An entry of 500 packed bytes with 300 remaining is still listed, marked
        // archive_truncated, and ends the walk.
        if (header.packed_size > archive.remaining()) {
            item.problem = Error::archive_truncated;
            return false;
        }
        return true;
    }

private:
    Catalogue& catalogue_;
};

} // namespace

Catalogue list_container_items(ByteSpan container, const CatalogueOptions& options)
{
    Catalogue catalogue;
    catalogue.on_canvas = options.edition->places_on_canvas || options.place_on_canvas;
    MemoryReader reader(container.data, container.size);
    catalogue.kind = container_kind(reader);
    // The kind is already stored, so the caller can tell an unknown container from a known one
    // without items.
    if (catalogue.kind == ContainerKind::unknown)
        return catalogue;
    ItemLister lister(container, options, catalogue);
    walk_container(reader, lister);
    return catalogue;
}

Catalogue list_archive_entries(ByteSpan archive)
{
    Catalogue catalogue;
    MemoryReader reader(archive.data, archive.size);
    EntryLister lister(catalogue);
    walk_zt_entries(reader, lister);
    return catalogue;
}

} // namespace kit
