/*
 * Turns a BMP file held in memory into the target's stored pixels, or into a refusal. read_header
 * checks the file and fills a Layout, whose offsets and stride the later steps use without
 * checking them again. The pixels are then allocated, carries_alpha scans the file once, and each
 * row goes through convert_row, either straight from the file or first spread into a scratch row
 * of 8-bit channels. Rows of 5-5-5 words bound for a 5-5-5 picture skip that conversion and are
 * copied.
 */
#include "edited/bmp_reader.h"

#include <algorithm>

#include "edited/conversion.h"

namespace kit {
namespace edited {

namespace {

constexpr size_t file_header_bytes = 14;
constexpr size_t masks_at = file_header_bytes + 40;

// Only bi_rgb and the two mask kinds are read; the others are named so that each gets its own
// refusal.
enum Compression : uint32_t {
    bi_rgb = 0,
    bi_rle8 = 1,
    bi_rle4 = 2,
    bi_bitfields = 3,
    bi_jpeg = 4,
    bi_png = 5,
    bi_alphabitfields = 6,
};

// Putting the value together from bytes works at odd addresses and in either host byte order.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// One channel of a bit mask.
struct Channel {
    uint32_t mask = 0;
    unsigned shift = 0;
    unsigned bits = 0;

    // With mask 0x03E0 the pixel 0x0200 gives 16, and widen_bits(16, 5) gives 128 | 4 = 132. The
    // channel needs at least one bit, as widen_bits steps by bits and would not advance with 0.
    uint8_t of(uint32_t pixel) const { return widen_bits((pixel & mask) >> shift, bits); }
};

// A mask of one run of 1 to 8 bits within the pixel's bits; 0 where
// allowed is no channel.
bool make_channel(uint32_t mask, unsigned pixel_bits, bool may_be_zero, Channel& channel)
{
    channel = {};
    if (mask == 0)
        return may_be_zero;
    // The test for 32 comes first because shifting a 32-bit value by 32 is undefined.
    if (pixel_bits < 32 && mask >> pixel_bits != 0)
        return false;
    unsigned shift = 0;
    while (!(mask >> shift & 1))
        ++shift;
    const uint32_t run = mask >> shift;
    // A run of ones shares no bit with itself plus 1: 0x03E0 gives 0x1F, and 0x1F & 0x20 is 0,
    // while 0x1B & 0x1C is 0x18. A mask of all 32 bits wraps to 0 and passes that test, but not
    // the limit of 0xFF.
    if ((run & (run + 1)) != 0 || run > 0xFF)
        return false;
    channel.mask = mask;
    channel.shift = shift;
    while (run >> channel.bits)
        ++channel.bits;
    return true;
}

// What the header tells of the pixels.
struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    bool bottom_up = true;
    unsigned bits = 0;
    bool masked = false; // 16 bits, or masks given
    Channel red, green, blue, alpha;
    size_t palette_at = 0;
    uint32_t palette_entries = 0; // those in the file, before the pixels
    size_t pixels_at = 0;
    uint64_t stride = 0;
};

// Each check guards the reads and subtractions after it, so their order matters. A refusal leaves
// the fields not yet reached at their defaults.
EditedRefusal read_header(const uint8_t* data, size_t size, Layout& layout)
{
    if (size < file_header_bytes + 4)
        return EditedRefusal::bmp_truncated;
    const uint32_t header_bytes = le32(data + file_header_bytes);
    if (header_bytes == 12 || header_bytes == 16 || header_bytes == 64)
        return EditedRefusal::bmp_os2_header;
    if (header_bytes != 40 && header_bytes != 52 && header_bytes != 56 && header_bytes != 108 &&
        header_bytes != 124)
        return EditedRefusal::bmp_unknown_header;
    // The smallest header accepted has 40 bytes, so once this holds, the fields read below lie
    // within the file.
    if (size - file_header_bytes < header_bytes)
        return EditedRefusal::bmp_truncated;

    const uint8_t* info = data + file_header_bytes;
    const int32_t width = int32_t(le32(info + 4));
    const int32_t height = int32_t(le32(info + 8));
    const unsigned bits = le16(info + 14);
    const uint32_t compression = le32(info + 16);
    const uint32_t colours = le32(info + 32);

    switch (compression) {
    case bi_rgb:
    case bi_bitfields:
    case bi_alphabitfields: break;
    case bi_rle8: return EditedRefusal::bmp_rle8;
    case bi_rle4: return EditedRefusal::bmp_rle4;
    case bi_jpeg: return EditedRefusal::bmp_jpeg;
    case bi_png: return EditedRefusal::bmp_png;
    default: return EditedRefusal::bmp_unknown_compression;
    }
    if (bits == 1 || bits == 2 || bits == 4)
        return EditedRefusal::bmp_few_bits;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return EditedRefusal::bmp_unknown_bit_count;
    if (width < 0 || height == INT32_MIN)
        return EditedRefusal::bmp_damaged_header;
    // Stored before the masks and offsets are checked, so that a later refusal still reports the
    // file's size.
    layout.width = uint32_t(width);
    layout.height = height < 0 ? uint32_t(-int64_t(height)) : uint32_t(height);
    layout.bottom_up = height >= 0;
    layout.bits = bits;

    // The masks: after a 40-byte header, else inside it.
    size_t masks_after_header = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    const bool given = compression == bi_bitfields || compression == bi_alphabitfields;
    if (given) {
        if (bits != 16 && bits != 32)
            return EditedRefusal::bmp_masks_bit_count;
        // A 52-byte header holds three masks, so masks[3] stays 0 there and means no alpha.
        size_t count = 3;
        if (header_bytes == 40) {
            count = compression == bi_alphabitfields ? 4 : 3;
            masks_after_header = count * 4;
            if (size - masks_at < masks_after_header)
                return EditedRefusal::bmp_truncated;
        } else if (header_bytes >= 56) {
            count = 4;
        }
        for (size_t i = 0; i < count; ++i)
            masks[i] = le32(data + masks_at + 4 * i);
    } else if (bits == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    if (given || bits == 16) {
        layout.masked = true;
        if (!make_channel(masks[0], bits, false, layout.red) || !make_channel(masks[1], bits, false, layout.green) ||
            !make_channel(masks[2], bits, false, layout.blue) || !make_channel(masks[3], bits, true, layout.alpha))
            return EditedRefusal::bmp_masks;
        if ((masks[0] & masks[1]) || (masks[0] & masks[2]) || (masks[1] & masks[2]) ||
            (masks[3] & (masks[0] | masks[1] | masks[2])))
            return EditedRefusal::bmp_masks;
    }

    // A 40-byte header with compression 3 puts the palette at 14 + 40 + 12 = 66.
    layout.palette_at = file_header_bytes + header_bytes + masks_after_header;
    const uint32_t pixels_at = le32(data + 10);
    // This check and the next keep pixels_at - palette_at and size - pixels_at from wrapping
    // below.
    if (pixels_at < layout.palette_at)
        return EditedRefusal::bmp_damaged_header;
    if (pixels_at > size)
        return EditedRefusal::bmp_truncated;
    layout.pixels_at = pixels_at;
    if (bits == 8) {
        if (colours > 256)
            return EditedRefusal::bmp_damaged_header;
        const uint32_t entries = colours != 0 ? colours : 256;
        // The gap before the pixels limits the entries: a palette at 54 and pixels at 118 leave
        // (118 - 54) / 4 = 16, even if 256 are announced. read_bmp refuses indexes past this
        // count, so each entry it reads lies in the file.
        layout.palette_entries = uint32_t(std::min<size_t>(entries, (pixels_at - layout.palette_at) / 4));
    }

    // The rows, the last one perhaps without its padding.
    const uint64_t row_bits = uint64_t(layout.width) * bits; // below 2^36
    // Rounds up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 =
    // 16 bytes.
    layout.stride = (row_bits + 31) / 32 * 4;
    // An empty picture must skip this: a width of 0 makes the stride 0, and a height of 0 would
    // wrap height - 1.
    if (layout.width != 0 && layout.height != 0) {
        const uint64_t row_bytes = row_bits / 8;
        const uint64_t left = size - pixels_at;
        // Takes off one unpadded row and asks whether the rest holds the other rows in full. With
        // rows of 15 bytes, a stride of 16 and a height of 3, 47 bytes pass as 32 / 16 = 2, and 46
        // fail as 31 / 16 = 1.
        if (left < row_bytes || (left - row_bytes) / layout.stride < layout.height - 1)
            return EditedRefusal::bmp_truncated;
    }
    return EditedRefusal::none;
}

// Whether some pixel's alpha is not 0: else the file carries no alpha.
bool carries_alpha(const uint8_t* data, const Layout& layout)
{
    if (layout.bits != 32 && !layout.masked)
        return false;
    if (layout.masked && layout.alpha.mask == 0)
        return false;
    for (uint32_t y = 0; y < layout.height; ++y) {
        const uint8_t* row = data + layout.pixels_at + size_t(y) * layout.stride;
        for (uint32_t x = 0; x < layout.width; ++x) {
            if (!layout.masked) {
                if (row[4 * size_t(x) + 3] != 0)
                    return true;
            } else {
                const uint32_t pixel = layout.bits == 16 ? le16(row + 2 * size_t(x)) : le32(row + 4 * size_t(x));
                if (pixel & layout.alpha.mask)
                    return true;
            }
        }
    }
    return false;
}

} // namespace

bool looks_like_bmp(const uint8_t* data, size_t size)
{
    return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

void read_bmp(const uint8_t* data, size_t size, const EditedTarget& target, EditedPicture& picture)
{
    picture.kind = EditedFileKind::bmp;
    Layout layout;
    picture.refusal = read_header(data, size, layout);
    picture.width = layout.width;
    picture.height = layout.height;
    if (!picture.ok())
        return;
    picture.refusal = allocate_pixels(picture, layout.width, layout.height, target);
    if (!picture.ok() || layout.width == 0 || layout.height == 0)
        return;

    // 5-5-5 words go to a 5-5-5 picture as they are, bit 15 too.
    const bool words = target.bytes_per_pixel == 2 && layout.bits == 16 && layout.red.mask == 0x7C00 &&
                       layout.green.mask == 0x03E0 && layout.blue.mask == 0x001F;
    // Asked once for the whole file, since a single pixel in a late row decides how every row is
    // read.
    const bool alpha = carries_alpha(data, layout);
    // Rows of 8-bit channels made from palette indexes and masked pixels.
    ByteBuffer scratch;
    // Four bytes a pixel also cover the three that palette rows take.
    if ((layout.bits == 8 || layout.masked) && !scratch.allocate(size_t(layout.width) * 4)) {
        picture.refusal = EditedRefusal::out_of_memory;
        return;
    }
    const size_t out_stride = size_t(layout.width) * target.bytes_per_pixel;
    for (uint32_t y = 0; y < layout.height; ++y) {
        // Output rows run from the top, so a bottom-up file of height 3 gives its row 2 first.
        const uint32_t file_row = layout.bottom_up ? layout.height - 1 - y : y;
        const uint8_t* row = data + layout.pixels_at + size_t(file_row) * layout.stride;
        uint8_t* out = picture.pixels.data() + size_t(y) * out_stride;
        const uint8_t* in = row;
        ChannelLayout channels = bgr_layout;
        if (words) {
            // Passing by convert_row also passes by its alpha check, so bit 15 is kept even where
            // an alpha mask covers it.
            std::copy(row, row + out_stride, out);
            continue;
        }
        if (layout.bits == 8) {
            uint8_t* bgr = scratch.data();
            for (uint32_t x = 0; x < layout.width; ++x, bgr += 3) {
                if (row[x] >= layout.palette_entries) {
                    picture.refusal = EditedRefusal::bmp_palette_index;
                    return;
                }
                const uint8_t* entry = data + layout.palette_at + 4 * size_t(row[x]);
                bgr[0] = entry[0];
                bgr[1] = entry[1];
                bgr[2] = entry[2];
            }
            in = scratch.data();
        } else if (layout.masked) {
            uint8_t* bgra = scratch.data();
            for (uint32_t x = 0; x < layout.width; ++x, bgra += 4) {
                const uint32_t pixel = layout.bits == 16 ? le16(row + 2 * size_t(x)) : le32(row + 4 * size_t(x));
                bgra[0] = layout.blue.of(pixel);
                bgra[1] = layout.green.of(pixel);
                bgra[2] = layout.red.of(pixel);
                // alpha is true only with a nonzero alpha mask, which of needs.
                bgra[3] = alpha ? layout.alpha.of(pixel) : 0;
            }
            in = scratch.data();
            // With bgrx_layout, convert_row takes fourth bytes of 0 as no alpha instead of
            // refusing or storing them as alpha.
            channels = alpha ? bgra_layout : bgrx_layout;
        } else if (layout.bits == 32) {
            channels = alpha ? bgra_layout : bgrx_layout;
        }
        picture.refusal = convert_row(in, channels, layout.width, target, out);
        if (!picture.ok())
            return;
    }
}

} // namespace edited
} // namespace kit
