/*
 * Walks an HG-3 container from front to back and converts each tag as it is met. After the leading
 * block, every frame opens with a "stdinfo" tag, whose geometry and placement are kept in info_
 * for the tags that follow; a tag's name then chooses how its content is read and written. Tags
 * are not located by offset: each step reads on from where the one before left the input. The bool
 * results pass back up to run(), where a false one ends the whole walk.
 */
#include "converter/hg3_walk.h"

#include <algorithm>
#include <cstring>

#include "common/bmp_writer.h"
#include "common/file_type.h"
#include "common/inflate.h"
#include "common/strings.h"
#include "converter/output_name.h"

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
    uint32_t next;
    uint32_t length;
};

struct Hg3StdInfo {
    PictureGeometry geometry;
    Placement placement;
};

enum class TagKind { alpha_map, encoded_picture, generic };

// The order of the tests matters, since alpha map names begin with "img" too: "img_al" must be
// caught first, "img0000" falls to the second test, and "img_jpg" is kept as generic content.
TagKind tag_kind(const uint8_t* name)
{
    if (std::memcmp(name, "img_a", 5) == 0)
        return TagKind::alpha_map;
    if (std::memcmp(name, "img", 3) == 0 && std::memcmp(name, "img_jp", 6) != 0)
        return TagKind::encoded_picture;
    return TagKind::generic;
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
    // The stored offsets at 12 and 16 precede the canvas size at 20 and 24, but Placement takes
    // the canvas first.
    info.placement = {load_le32(bytes + 20), load_le32(bytes + 24), int32_t(load_le32(bytes + 12)),
                      int32_t(load_le32(bytes + 16))};
    return info;
}

class Hg3Walk {
public:
    Hg3Walk(Conversion& conversion, const std::string& prefix) : c_(conversion), prefix_(prefix) {}
    void run();

private:
    // Each returns whether the walk goes on.
    bool walk_frame(uint32_t frame_index, bool numbered);
    bool convert_tag(const std::string& where, const Hg3TagHeader& tag, const std::string& name);
    bool convert_alpha_map(const std::string& where, const std::string& name);
    bool convert_encoded_picture(const std::string& where, const std::string& name);
    bool convert_generic(const std::string& where, const Hg3TagHeader& tag, const std::string& name);
    bool read_exactly(uint8_t* destination, size_t size) { return c_.input.read(destination, size) == size; }

    Conversion& c_;
    const std::string& prefix_;
    Hg3StdInfo info_{};
};

void Hg3Walk::run()
{
    uint8_t leading_block[leading_block_size];
    if (!read_exactly(leading_block, sizeof leading_block)) {
        c_.carry_on("leading block", Error::truncated);
        return;
    }
    // A nonzero value numbers the outputs of every frame; with zero, frame 0 goes without numbers
    // and only later frames carry them.
    const bool numbered_file = load_le32(leading_block + 16) != 0;
    for (uint32_t frame_index = 0;; ++frame_index) {
        if (!walk_frame(frame_index, numbered_file || frame_index > 0))
            return;
        // The first frame's header came in with the leading block, whose 20 bytes are 12 plus that
        // header's 8. Each later one is passed over here, so that walk_frame starts at the tag
        // behind it.
        c_.input.skip(frame_header_size);
    }
}

bool Hg3Walk::walk_frame(uint32_t frame_index, bool numbered)
{
    uint8_t bytes[tag_header_size] = {};
    const size_t got = c_.input.read(bytes, sizeof bytes);
    // Anything but a "stdinfo" tag ends the file, a short tail included,
    // unless the file ends inside that name: then the frame is cut.
    if (got == 0 || std::memcmp(bytes, "stdinfo", std::min<size_t>(got, 7)) != 0)
        return false;
    const std::string frame_where = format_string("frame %u", frame_index);
    uint8_t stdinfo[stdinfo_size];
    // A tail of just "std" matches as far as it goes and arrives here with got 3, to be told as
    // truncated; an empty tail has already ended the walk quietly.
    if (got < sizeof bytes || !read_exactly(stdinfo, sizeof stdinfo))
        return c_.carry_on(frame_where, Error::truncated);
    info_ = parse_stdinfo(stdinfo);

    Hg3TagHeader tag = parse_tag_header(bytes);
    // The loop starts from the "stdinfo" header's own next, so a frame may have no tags. next is
    // tested for zero only and not used as a distance: the following header is read from wherever
    // the current tag's conversion left the input.
    for (uint32_t tag_index = 0; tag.next != 0; ++tag_index) {
        const std::string where = format_string("frame %u, tag %u", frame_index, tag_index);
        if (!read_exactly(bytes, sizeof bytes))
            return c_.carry_on(where, Error::truncated);
        tag = parse_tag_header(bytes);
        const std::string name = make_output_name(prefix_, numbered, frame_index, tag_index,
                                                  uint32_t(info_.placement.offset_x),
                                                  uint32_t(info_.placement.offset_y), c_.options.edition);
        if (!convert_tag(where, tag, name))
            return false;
    }
    return true;
}

bool Hg3Walk::convert_tag(const std::string& where, const Hg3TagHeader& tag, const std::string& name)
{
    switch (tag_kind(tag.name)) {
    case TagKind::alpha_map: return convert_alpha_map(where, name);
    case TagKind::encoded_picture: return convert_encoded_picture(where, name);
    case TagKind::generic: return convert_generic(where, tag, name);
    }
    return false;
}

bool Hg3Walk::convert_alpha_map(const std::string& where, const std::string& name)
{
    uint8_t header[alpha_header_size];
    if (!read_exactly(header, sizeof header))
        return c_.carry_on(where, Error::truncated);
    const uint32_t packed_size = load_le32(header);
    const uint32_t declared_size = load_le32(header + 4);

    // The stream is read before the map's size is judged, so that a map refused below still leaves
    // the input behind its content.
    ByteBuffer packed;
    if (const Error error = read_block(c_.input, packed_size, packed); error != Error::none)
        return c_.carry_on(where, error);

    const PictureGeometry geometry{info_.geometry.width, info_.geometry.height, 1};
    uint64_t map_bytes = 0;
    Error error = picture_row_bytes(geometry, map_bytes);
    if (error == Error::none && map_bytes > c_.options.max_picture_bytes)
        error = Error::too_large;
    ByteBuffer map;
    // Bytes past width times height are not part of the picture.
    if (error == Error::none)
        error = inflate_zlib(packed.span(), declared_size, map, map_bytes);
    packed.reset();
    // A map that does not fill the picture is refused: 4 by 3 pixels need 12 bytes, so 10 end as
    // alpha_map_too_short.
    if (error == Error::none && map.size() < map_bytes)
        error = Error::alpha_map_too_short;
    if (error != Error::none)
        return c_.carry_on(where, error);

    const std::string path = name + ".bmp";
    // The flags tell the writer that the map's rows run from the top and carry no padding.
    return c_.carry_on(where,
                       write_bmp(c_.output, path, map.data(), uint32_t(map.size()), geometry.width, geometry.height, 1,
                                 BMP_FLIP_ROWS | BMP_UNPADDED_ROWS),
                       path);
}

bool Hg3Walk::convert_encoded_picture(const std::string& where, const std::string& name)
{
    uint8_t header[image_header_size];
    if (!read_exactly(header, sizeof header))
        return c_.carry_on(where, Error::truncated);
    // The header's first 8 bytes are not used; the block sizes fill the other 16.
    const BlockSizes sizes{load_le32(header + 8), load_le32(header + 12), load_le32(header + 16),
                           load_le32(header + 20)};
    return c_.convert_picture(where, name, info_.geometry, info_.placement, sizes);
}

bool Hg3Walk::convert_generic(const std::string& where, const Hg3TagHeader& tag, const std::string& name)
{
    ByteBuffer content;
    // Only generic content takes its size from the tag header; the other kinds have sizes in a
    // header of their own. It is read whole before its type is known, so the input stands behind
    // it even when nothing is written.
    if (const Error error = read_block(c_.input, tag.length, content); error != Error::none)
        return c_.carry_on(where, error);
    const std::string extension =
        guess_file_extension(content.data(), uint32_t(content.size()), c_.options.edition);
    if (extension.empty())
        return true;
    const std::string path = name + extension;
    return c_.carry_on(where, write_whole_file(c_.output, path, content.span()), path);
}

} // namespace

void walk_hg3(Conversion& conversion, const std::string& prefix)
{
    Hg3Walk(conversion, prefix).run();
}

} // namespace kit
