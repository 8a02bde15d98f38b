/*
 * Reads the one header at the start of the input, settles which of its two lengths applies, and
 * hands a single picture item to the visitor, or reports a problem and visits nothing.
 */
#include "containers/hg2.h"

namespace kit {

namespace {

constexpr uint32_t long_header_size = 88;
constexpr uint32_t short_header_size = 80;
constexpr uint32_t short_form_marker = 32;

} // namespace

void walk_hg2(ByteReader& input, WalkVisitor& visitor)
{
    uint8_t header[long_header_size] = {};
    const size_t got = input.read(header, sizeof header);
    // A read that failed, also behind a short header, fails the input.
    if (const Status failed_read = read_failure(input); !failed_read.ok()) {
        visitor.problem("header", failed_read);
        return;
    }
    // The marker counts only when bytes 8 to 11 were really read.
    const bool short_form = got >= 12 && load_le32(header + 8) == short_form_marker;
    const uint32_t header_size = short_form ? short_header_size : long_header_size;
    if (got < header_size) {
        visitor.problem("header", Error::truncated);
        return;
    }
    // The read asked for 88 bytes, so in the short form this steps back to offset 80, where stream
    // 1 begins.
    input.seek(header_size);

    WalkItem item;
    item.kind = ItemKind::picture;
    item.where = "picture";
    item.geometry = {load_le32(header + 12), load_le32(header + 16), load_le32(header + 20) >> 3};
    item.sizes = {load_le32(header + 32), load_le32(header + 36), load_le32(header + 40), load_le32(header + 44)};
    item.placement = {load_le32(header + 56), load_le32(header + 60), int32_t(load_le32(header + 64)),
                      int32_t(load_le32(header + 68))};
    item.content_offset = header_size;
    // Widened before adding, so that two sizes near 2^32 do not wrap.
    item.content_size = uint64_t(item.sizes.data_packed_size) + item.sizes.control_packed_size;
    visitor.visit(input, item);
}

} // namespace kit
