/*
 * Walks a file of frames from front to back, turning each tag behind a frame's "stdinfo" into an
 * item for the visitor. The run loop takes one frame at a time; the frame's geometry and placement
 * are kept in the walk object and copied into each of its items. For each tag, the tag header is
 * read first, then the header its kind calls for, and only then is the visitor called, with the
 * input at the content. A false result from any step ends the whole walk, and header failures are
 * reported to the visitor on the way out.
 */
#include "containers/hg3_walk.h"

#include <algorithm>
#include <cstring>

#include "base/strings.h"

namespace kit {

namespace {

constexpr size_t leading_block_size = 20;
constexpr size_t tag_header_size = 16;
constexpr size_t stdinfo_size = 40;
constexpr size_t alpha_header_size = 8;
constexpr size_t image_header_size = 24;
constexpr size_t frame_header_size = 8;

struct Hg3TagHeader {
    uint8_t name[8];
    // Only compared with 0 to learn whether another tag follows; it is not used as an offset.
    uint32_t next;
    uint32_t length;
};

struct Hg3StdInfo {
    PictureGeometry geometry;
    Placement placement;
};

// "img_a" is tested first because such names also begin with "img". "img0000" gives a picture,
// while "img_jpg" fails the second test and is an embedded file.
ItemKind tag_kind(const uint8_t* name)
{
    if (std::memcmp(name, "img_a", 5) == 0)
        return ItemKind::alpha_map;
    if (std::memcmp(name, "img", 3) == 0 && std::memcmp(name, "img_jp", 6) != 0)
        return ItemKind::picture;
    return ItemKind::embedded_file;
}

Hg3TagHeader parse_tag_header(const uint8_t* bytes)
{
    Hg3TagHeader header;
    std::memcpy(header.name, bytes, sizeof header.name);
    header.next = load_le32(bytes + 8);
    header.length = load_le32(bytes + 12);
    return header;
}

Hg3StdInfo parse_stdinfo(const uint8_t* bytes)
{
    Hg3StdInfo info;
    info.geometry = {load_le32(bytes), load_le32(bytes + 4), load_le32(bytes + 8) >> 3};
    // The file stores the offsets (bytes 12 and 16) before the canvas size (20 and 24), but
    // Placement takes the canvas first. Offsets are signed: 0xFFFFFFFF becomes -1.
    info.placement = {load_le32(bytes + 20), load_le32(bytes + 24), int32_t(load_le32(bytes + 12)),
                      int32_t(load_le32(bytes + 16))};
    return info;
}

class Hg3Walk {
public:
    Hg3Walk(ByteReader& input, WalkVisitor& visitor) : input_(input), visitor_(visitor) {}
    void run();

private:
    // Each returns whether the walk goes on.
    bool walk_frame(uint32_t frame_index, bool numbered);
    // Reads the header of the tag's content, if its kind has one.
    bool read_content_header(const Hg3TagHeader& tag, WalkItem& item);
    // Stops the walk at a header that the input does not hold in full: a
    // truncation, or the failure of the read.
    bool stop(const std::string& where)
    {
        const Status failed_read = read_failure(input_);
        visitor_.problem(where, failed_read.ok() ? Status{Error::truncated} : failed_read);
        return false;
    }
    bool read_exactly(uint8_t* destination, size_t size) { return input_.read(destination, size) == size; }

    ByteReader& input_;
    WalkVisitor& visitor_;
    // Refilled from every frame's "stdinfo" before its tags are read.
    Hg3StdInfo frame_info_{};
};

void Hg3Walk::run()
{
    uint8_t leading_block[leading_block_size];
    if (!read_exactly(leading_block, sizeof leading_block)) {
        stop("leading block");
        return;
    }
    const bool numbered_file = load_le32(leading_block + 16) != 0;
    for (uint32_t frame_index = 0;; ++frame_index) {
        // With a zero word in the leading block, frame 0 stays unnumbered and frames from 1 on are
        // numbered, so their names differ from those of frame 0.
        if (!walk_frame(frame_index, numbered_file || frame_index > 0))
            return;
        // Skipped only between frames, as the first frame's header was already read with the
        // leading block.
        input_.skip(frame_header_size);
    }
}

bool Hg3Walk::walk_frame(uint32_t frame_index, bool numbered)
{
    // Zeroed so that a short read leaves no stray bytes. A tail of "std" compares 3 bytes, matches
    // and is reported as cut; with 0 bytes the comparison would match anything, hence the separate
    // test for it.
    uint8_t tag_header[tag_header_size] = {};
    const uint64_t stdinfo_offset = input_.position();
    const size_t header_bytes_read = input_.read(tag_header, sizeof tag_header);
    const std::string where = format_string("frame %u", frame_index);
    // Where the file may end, a read that failed is still told.
    if (header_bytes_read < sizeof tag_header && input_.read_error() != 0)
        return stop(where);
    // Anything but a "stdinfo" tag ends the file, a short tail included,
    // unless the file ends inside that name: then the frame is cut.
    if (header_bytes_read == 0 || std::memcmp(tag_header, "stdinfo", std::min<size_t>(header_bytes_read, 7)) != 0)
        return false;
    uint8_t stdinfo[stdinfo_size];
    if (header_bytes_read < sizeof tag_header || !read_exactly(stdinfo, sizeof stdinfo))
        return stop(where);
    frame_info_ = parse_stdinfo(stdinfo);
    // Told before any tag, so a frame without tags is reported too. For frame 0 the offsets are 20
    // - 8 = 12 and 20.
    visitor_.frame({frame_index, stdinfo_offset - frame_header_size, stdinfo_offset});

    Hg3TagHeader tag = parse_tag_header(tag_header);
    // The "stdinfo" header decides whether a first tag exists; after that each tag's own header
    // decides about the next, so the tag whose word is 0 is still visited.
    for (uint32_t tag_index = 0; tag.next != 0; ++tag_index) {
        WalkItem item;
        item.where = format_string("frame %u, tag %u", frame_index, tag_index);
        item.header_offset = input_.position();
        if (!read_exactly(tag_header, sizeof tag_header))
            return stop(item.where);
        tag = parse_tag_header(tag_header);
        item.frame_index = frame_index;
        item.tag_index = tag_index;
        item.numbered = numbered;
        std::memcpy(item.tag_name, tag.name, sizeof item.tag_name);
        item.geometry = frame_info_.geometry;
        item.placement = frame_info_.placement;
        if (!read_content_header(tag, item))
            return stop(item.where);
        item.content_offset = input_.position();
        if (!visitor_.visit(input_, item))
            return false;
        // The visitor may have read all, part or none of the content, so the next header is found
        // from the sizes, not from where the input was left.
        const uint64_t end = item.content_offset + item.content_size;
        if (input_.position() != end)
            input_.seek(end);
    }
    return true;
}

bool Hg3Walk::read_content_header(const Hg3TagHeader& tag, WalkItem& item)
{
    item.kind = tag_kind(tag.name);
    switch (item.kind) {
    case ItemKind::alpha_map: {
        uint8_t header[alpha_header_size];
        if (!read_exactly(header, sizeof header))
            return false;
        // Changes the item's copy only; later pictures of the frame keep the depth from "stdinfo".
        item.geometry.bytes_per_pixel = 1;
        item.packed_size = load_le32(header);
        item.declared_size = load_le32(header + 4);
        item.content_size = item.packed_size;
        return true;
    }
    case ItemKind::picture: {
        uint8_t header[image_header_size];
        if (!read_exactly(header, sizeof header))
            return false;
        item.sizes = {load_le32(header + 8), load_le32(header + 12), load_le32(header + 16), load_le32(header + 20)};
        item.content_size = uint64_t(item.sizes.data_packed_size) + item.sizes.control_packed_size;
        return true;
    }
    case ItemKind::embedded_file: item.content_size = tag.length; return true;
    }
    return false;
}

} // namespace

void walk_hg3(ByteReader& input, WalkVisitor& visitor)
{
    Hg3Walk(input, visitor).run();
}

} // namespace kit
