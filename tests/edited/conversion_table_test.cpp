// Every kind of file the reader takes, and every kind it refuses, against
// every stored depth: one table of the files' pixels and what each target
// gets, bytes or a refusal.
//
// The pictures of the table, 2 by 1 pixels unless a row says otherwise:
//   grey    0x10, 0xF0
//   colour  (red, green, blue) 20 40 60 and FF 00 80
//   alpha   the colour with alpha 80 and FF
//   opaque  the colour with alpha FF and FF
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "edited/conversion.h"
#include "edited/edited_picture.h"
#include "tests/edited/fixtures.h"

namespace {

using namespace editedtest;

using Fixtures = std::map<std::string, Bytes>;

// Takes 0xRRGGBB; the casts keep the low eight bits of each shift, so 0xFF0080 becomes red 255,
// green 0, blue 128.
png_color rgb(uint32_t colour) { return {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)}; }

// The height stays at the layout's 1, so rows holds a single row as PNG packs it. png_file later
// fits rows to the exact size, filling a short row with zeros and cutting a long one.
PngLayout png(int colour, int depth, Bytes rows, uint32_t width = 2)
{
    PngLayout layout;
    layout.colour = colour;
    layout.depth = depth;
    layout.rows = std::move(rows);
    layout.width = width;
    return layout;
}

// The defaults make a plain file: the 40-byte header, compression 0 and no masks. Width and height
// keep the layout's 2 by 1; fixtures of another shape set them on the returned layout.
BmpLayout bmp(uint16_t bits, Bytes rows, uint32_t header = 40, uint32_t compression = 0,
            std::vector<uint32_t> masks = {})
{
    BmpLayout layout;
    layout.bits = bits;
    layout.rows = std::move(rows);
    layout.header = header;
    layout.compression = compression;
    layout.masks = std::move(masks);
    return layout;
}

// Works on its own copy, so one good file can be the source of many damaged ones. The value goes
// in little-endian, as BMP stores its fields, and an offset past the end throws rather than
// growing the file.
Bytes patched(Bytes file, size_t at, uint32_t value)
{
    put32(file, at, value);
    return file;
}

// Builds the map once, at the first call, and hands out the same map after that, so references
// into it stay good for the whole run. The keys are the names that the table's rows use.
const Fixtures& fixtures()
{
    static const Fixtures all = [] {
        Fixtures f;
        // Pixel bytes in BMP's order of blue, green, red. The same six bytes serve as one row of
        // two pixels and as two rows of one pixel.
        const Bytes colour_bgr = hex("60 40 20 80 00 ff");
        // PNG, every colour type and depth.
        f["png grey"] = png_file(png(PNG_COLOR_TYPE_GRAY, 8, hex("10 f0")));
        // A 16-bit sample is an exact 8-bit one when both its bytes are equal: 0x1010 is 0x10
        // times 257. The inexact fixtures break that in one sample, such as 0x1011, and must be
        // refused rather than rounded.
        f["png grey 16"] = png_file(png(PNG_COLOR_TYPE_GRAY, 16, hex("1010 f0f0")));
        f["png grey 16 inexact"] = png_file(png(PNG_COLOR_TYPE_GRAY, 16, hex("1011 f0f0")));
        // Two 4-bit samples in one byte, 1 and 15. Widened by 17 they are 0x11 and 0xFF, which is
        // what the row expects.
        f["png grey 4"] = png_file(png(PNG_COLOR_TYPE_GRAY, 4, hex("1f")));
        // 0x40 is 0100 0000 in bits, so the two 1-bit samples are 0 and 1, black and white.
        f["png grey 1"] = png_file(png(PNG_COLOR_TYPE_GRAY, 1, hex("40")));
        // The key equals the first pixel's grey, so that pixel becomes transparent and the second
        // stays opaque.
        PngLayout grey_key = png(PNG_COLOR_TYPE_GRAY, 8, hex("10 f0"));
        grey_key.key = true;
        grey_key.key_colour.gray = 0x10;
        f["png grey key"] = png_file(grey_key);
        f["png grey alpha"] = png_file(png(PNG_COLOR_TYPE_GRAY_ALPHA, 8, hex("10 80 f0 ff")));
        f["png grey opaque alpha"] = png_file(png(PNG_COLOR_TYPE_GRAY_ALPHA, 8, hex("10 ff f0 ff")));
        f["png grey alpha 16"] = png_file(png(PNG_COLOR_TYPE_GRAY_ALPHA, 16, hex("1010 8080 f0f0 ffff")));
        f["png rgb"] = png_file(png(PNG_COLOR_TYPE_RGB, 8, hex("20 40 60 ff 00 80")));
        f["png rgb 16"] = png_file(png(PNG_COLOR_TYPE_RGB, 16, hex("2020 4040 6060 ffff 0000 8080")));
        f["png rgb 16 inexact"] = png_file(png(PNG_COLOR_TYPE_RGB, 16, hex("2020 4040 6060 ffff 0000 8180")));
        PngLayout rgb_key = png(PNG_COLOR_TYPE_RGB, 8, hex("20 40 60 ff 00 80"));
        rgb_key.key = true;
        rgb_key.key_colour.red = 0x20;
        rgb_key.key_colour.green = 0x40;
        rgb_key.key_colour.blue = 0x60;
        f["png rgb key"] = png_file(rgb_key);
        f["png rgba"] = png_file(png(PNG_COLOR_TYPE_RGB_ALPHA, 8, hex("20 40 60 80 ff 00 80 ff")));
        f["png rgba opaque"] = png_file(png(PNG_COLOR_TYPE_RGB_ALPHA, 8, hex("20 40 60 ff ff 00 80 ff")));
        f["png rgba 16"] =
            png_file(png(PNG_COLOR_TYPE_RGB_ALPHA, 16, hex("2020 4040 6060 8080 ffff 0000 8080 ffff")));
        f["png rgba 16 inexact alpha"] =
            png_file(png(PNG_COLOR_TYPE_RGB_ALPHA, 16, hex("2020 4040 6060 8081 ffff 0000 8080 ffff")));
        // The bits 0 and 1 at the top of 0x40 are the two palette indexes.
        PngLayout palette = png(PNG_COLOR_TYPE_PALETTE, 1, hex("40"));
        palette.palette = {rgb(0x204060), rgb(0xFF0080)};
        f["png palette 1 bit"] = png_file(palette);
        PngLayout grey_palette = png(PNG_COLOR_TYPE_PALETTE, 8, hex("00 01"));
        grey_palette.palette = {rgb(0x101010), rgb(0xF0F0F0)};
        f["png palette grey"] = png_file(grey_palette);
        PngLayout alpha_palette = png(PNG_COLOR_TYPE_PALETTE, 8, hex("00 01"));
        alpha_palette.palette = {rgb(0x204060), rgb(0xFF0080)};
        // One alpha for two palette entries: PNG takes entries beyond the end of tRNS as opaque,
        // so the alphas are 80 and FF, as in the RGBA picture.
        alpha_palette.palette_alpha = hex("80");
        f["png palette alpha"] = png_file(alpha_palette);
        // 0x10 is 00 01 00 00 in bits, so the 2-bit indexes are 0 and 1, while the palette has
        // just entry 0. The second pixel is the one that causes the refusal.
        PngLayout short_palette = png(PNG_COLOR_TYPE_PALETTE, 2, hex("10"));
        short_palette.palette = {rgb(0x204060)};
        f["png past palette"] = png_file(short_palette);
        const Bytes whole = f["png rgb"];
        // IEND takes 12 bytes, so a cut of 20 also removes the last 8 of the IDAT chunk: its CRC
        // and the end of its compressed data.
        f["png cut"] = Bytes(whole.begin(), whole.end() - 20);
        Bytes bad_crc = whole;
        // The signature's 8 bytes and the IHDR chunk's 25 put the IDAT chunk at 33. Its length and
        // type take 8 more, so 33 + 9 is the second data byte. The stored CRC stays as it was and
        // no longer matches.
        bad_crc[33 + 9] ^= 1; // a byte of the IDAT's data
        f["png bad crc"] = bad_crc;
        // The header claims 10,000,000,000 pixels and the file holds none, so the refusal has to
        // come from the size alone.
        f["png huge"] = png_header_only(100000, 100000, PNG_COLOR_TYPE_RGB);

        // BMP: what the kit writes and what editors save.
        BmpLayout grey8 = bmp(8, hex("10 f0"));
        // Multiplying by 0x010101 repeats the index in all three channels, so index 0xF0 is the
        // colour F0F0F0. The layout's colour count stays 0, which in BMP stands for the full 256
        // entries at 8 bits.
        for (uint32_t i = 0; i < 256; ++i)
            grey8.palette.push_back(i * 0x010101);
        f["bmp 8 grey"] = bmp_file(grey8);
        BmpLayout colour8 = bmp(8, hex("00 01"));
        colour8.palette = {0x204060, 0xFF0080};
        // Without this count the header would announce 256 entries where two are stored.
        colour8.colours = 2;
        f["bmp 8 colour"] = bmp_file(colour8);
        BmpLayout short8 = bmp(8, hex("00 01"));
        // Index 1 of the second pixel lies past a palette of one entry, and the header's count
        // agrees with the palette, so the index is the sole fault.
        short8.palette = {0x204060};
        short8.colours = 1;
        f["bmp 8 past palette"] = bmp_file(short8);
        f["bmp 24"] = bmp_file(bmp(24, colour_bgr));
        // A row of one pixel is 3 bytes and is padded to 4, so this shape tests the padding as
        // well as the row order. The changes below add up: the later files keep the height of -2
        // set for the top-down one.
        BmpLayout column = bmp(24, colour_bgr);
        column.width = 1;
        column.height = 2;
        f["bmp 24 bottom-up 1x2"] = bmp_file(column);
        // A negative height stores the top row first. bmp_file lays the rows out to suit, so both
        // files hold the same picture and their rows expect the same bytes.
        column.height = -2;
        f["bmp 24 top-down 1x2"] = bmp_file(column);
        column.drop_last_padding = true;
        f["bmp 24 last row unpadded 1x2"] = bmp_file(column);
        const Bytes unpadded = bmp_file(column);
        // With the last row's padding already gone, the byte removed here is a pixel's: the file
        // ends at 60 bytes instead of 61. Cutting a padded file by one byte would have lost
        // padding alone.
        f["bmp 24 cut"] = Bytes(unpadded.begin(), unpadded.end() - 1);
        f["bmp 24 v4"] = bmp_file(bmp(24, colour_bgr, 108));
        f["bmp 24 v5"] = bmp_file(bmp(24, colour_bgr, 124));
        // There are no masks here, so nothing in the header says whether the fourth bytes, 80 and
        // FF, are alpha. The reader decides from their values.
        f["bmp 32"] = bmp_file(bmp(32, hex("60 40 20 80 80 00 ff ff")));
        // Fourth bytes that are 0 throughout count as no alpha, so this file may go to a 3-byte
        // picture where the one above is refused.
        f["bmp 32 zero fourth"] = bmp_file(bmp(32, hex("60 40 20 00 80 00 ff 00")));
        // Masks stand in the order red, green, blue, alpha. Read as little-endian words they
        // describe the bytes blue, green, red, alpha.
        const std::vector<uint32_t> argb = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        f["bmp 32 v5 argb"] = bmp_file(bmp(32, hex("60 40 20 80 80 00 ff ff"), 124, 3, argb));
        f["bmp 32 v5 opaque"] = bmp_file(bmp(32, hex("60 40 20 ff 80 00 ff ff"), 124, 3, argb));
        // The alpha mask is 0, so the fourth bytes 77 and 99 belong to no channel and must not
        // reach the output, even for a 4-byte target.
        f["bmp 32 v4 xrgb"] =
            bmp_file(bmp(32, hex("60 40 20 77 80 00 ff 99"), 108, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}));
        // With a 40-byte header the three masks follow the header instead of lying inside it, and
        // they push the pixels 12 bytes further on.
        f["bmp 32 v3 masks"] =
            bmp_file(bmp(32, hex("60 40 20 77 80 00 ff 99"), 40, 3, {0x00FF0000, 0x0000FF00, 0x000000FF}));
        // Compression 6 differs from 3 in that a fourth mask, for alpha, follows the 40-byte
        // header too.
        f["bmp 32 v3 alpha masks"] = bmp_file(bmp(32, hex("60 40 20 80 80 00 ff ff"), 40, 6, argb));
        // Red is in the top byte of the word, so the file's bytes run alpha, blue, green, red: 80
        // 60 40 20 is colour 20 40 60 with alpha 80. A reader that ignored the masks would mix up
        // the channels.
        f["bmp 32 rgba masks"] = bmp_file(
            bmp(32, hex("80 60 40 20 ff 80 00 ff"), 124, 3, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}));
        // The words are 0x110C and 0xFC10. The first splits into 4, 8, 12; the second into 31, 0,
        // 16 with bit 15 set, which a 5-5-5 target must keep.
        f["bmp 16"] = bmp_file(bmp(16, hex("0c 11 10 fc")));
        // The word 0x220C splits into red 4, green 16 of 6 bits and blue 12. Green widens to 0x41,
        // not the 0x42 that 8 of 5 bits gives, and narrows back to 8 for a 2-byte target.
        BmpLayout rgb565 = bmp(16, hex("0c 22"), 124, 3, {0xF800, 0x07E0, 0x001F, 0});
        rgb565.width = 1;
        f["bmp 16 v5 565 1x1"] = bmp_file(rgb565);
        // Bit 15 has an alpha mask but is clear in both words, 0x110C and 0x7C10. Alpha of 0
        // everywhere counts as none, so a 3-byte target takes the file.
        f["bmp 16 a1 555"] = bmp_file(bmp(16, hex("0c 11 10 7c"), 56, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}));
        // The first word is now 0x910C, with bit 15 set, so the alphas are FF and 00 and the file
        // does carry alpha.
        f["bmp 16 a1 555 alpha"] =
            bmp_file(bmp(16, hex("0c 91 10 7c"), 56, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}));
        // No pixels at all is a picture, not a refusal: its row expects success with zero bytes.
        BmpLayout empty = bmp(24, {});
        empty.width = 0;
        empty.height = 0;
        f["bmp empty"] = bmp_file(empty);

        // BMP files refused for what they are.
        f["bmp rle8"] = bmp_file(bmp(8, hex("00 00"), 40, 1));
        f["bmp rle4"] = bmp_file(bmp(4, hex("00"), 40, 2));
        // With a bit count of 0 the rows have no bytes, so this file and the next are headers
        // alone. The compression value must be judged before the bit count, or they would be
        // refused for the wrong reason.
        f["bmp jpeg"] = bmp_file(bmp(0, {}, 40, 4));
        f["bmp png"] = bmp_file(bmp(0, {}, 40, 5));
        f["bmp cmyk"] = bmp_file(bmp(32, hex("00 00 00 00 00 00 00 00"), 40, 11));
        // Header lengths 12, 64 and 20 are recognised or refused by the length field itself, the
        // first four bytes after the 14-byte file header.
        f["bmp os2"] = bmp_file(bmp(24, {}, 12));
        f["bmp os2 v2"] = bmp_file(bmp(24, {}, 64));
        f["bmp header 20"] = bmp_file(bmp(24, {}, 20));
        f["bmp 1 bit"] = bmp_file(bmp(1, hex("40")));
        f["bmp 4 bit"] = bmp_file(bmp(4, hex("01")));
        f["bmp 64 bit"] = bmp_file(bmp(64, Bytes(16, 0)));
        f["bmp 0 bit"] = bmp_file(bmp(0, {}));
        f["bmp masks 24 bit"] = bmp_file(bmp(24, colour_bgr, 40, 3, {0xFF0000, 0xFF00, 0xFF}));
        // 0xF1 is 1111 0001 in bits: a mask whose bits are not in one run.
        f["bmp masks gap"] = bmp_file(bmp(32, Bytes(8, 0), 40, 3, {0x00FF0000, 0x0000FF00, 0x000000F1}));
        // 0x3FF00000 is a single run, but ten bits long, more than an 8-bit channel holds.
        f["bmp masks wide"] = bmp_file(bmp(32, Bytes(8, 0), 40, 3, {0x3FF00000, 0x0000FF00, 0x000000FF}));
        // 0x0001FE00 is a run of eight bits, yet its top bit, 0x00010000, is also the lowest bit
        // of the red mask.
        f["bmp masks overlap"] = bmp_file(bmp(32, Bytes(8, 0), 40, 3, {0x00FF0000, 0x0001FE00, 0x000000FF}));
        f["bmp masks no red"] = bmp_file(bmp(32, Bytes(8, 0), 40, 3, {0, 0x0000FF00, 0x000000FF}));
        // Well-formed masks for 32 bits, but the red one lies wholly above a 16-bit word.
        f["bmp masks past 16 bits"] = bmp_file(bmp(16, Bytes(4, 0), 40, 3, {0x00FF0000, 0x0000FF00, 0x000000FF}));
        // The masks begin at byte 54, so 60 bytes leave the first whole and the second half there.
        f["bmp masks cut"] = Bytes(f["bmp masks gap"].begin(), f["bmp masks gap"].begin() + 60);
        const Bytes rgb24 = f["bmp 24"];
        // Offset 10 holds where the pixels start. The headers end at 54, so 40 points back into
        // them; 1000 lies beyond the 62 bytes of the file.
        f["bmp pixels in header"] = patched(rgb24, 10, 40);
        f["bmp pixels past end"] = patched(rgb24, 10, 1000);
        f["bmp negative width"] = patched(rgb24, 18, uint32_t(-2));
        // Offset 22 is the signed height. The value -2^31 has no positive counterpart in 32 bits,
        // so it cannot be negated to get a row count.
        f["bmp height of -2^31"] = patched(rgb24, 22, 0x80000000u);
        // The same claimed size as the huge PNG, but refused as truncated: the 62 bytes plainly
        // cannot hold the rows.
        f["bmp huge"] = patched(patched(rgb24, 18, 100000), 22, 100000);
        // Offset 46 is the colour count, and 8-bit indexes can reach no more than 256 entries.
        f["bmp 8 palette of 257"] = patched(f["bmp 8 colour"], 46, 257);
        f["bmp header cut"] = Bytes(rgb24.begin(), rgb24.begin() + 40);
        f["bmp magic only"] = hex("42 4d");
        f["gif"] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
        f["empty file"] = {};
        return f;
    }();
    return all;
}

// What a row expects: the stored bytes, or a refusal's phrase.
struct Expect {
    // One of the two is empty. The refusal decides: an empty one means success, even with empty
    // bytes, as for the picture without pixels.
    std::string bytes;
    std::string refusal;
};

Expect bytes(const char* hex_bytes) { return {hex_bytes, ""}; }
// Keeps the phrase instead of the enumerator, so that the coverage test can look up phrases from
// the refusal list directly.
Expect refused(kit::EditedRefusal refusal) { return {"", kit::describe(refusal)}; }

// The fourth_bytes_zero flag stands for a stored picture whose fourth bytes were all 0. It shows
// in a 4-byte result without alpha, which then gets 00 in place of FF; real alpha is written
// whatever the flag.
struct Row {
    const char* fixture;
    uint32_t bytes_per_pixel;
    bool fourth_bytes_zero;
    Expect expect;
};

using R = kit::EditedRefusal;

// The outputs of the pictures, by target.
const char* const grey_4 = "10 10 10 ff f0 f0 f0 ff";
const char* const grey_4z = "10 10 10 00 f0 f0 f0 00";
const char* const grey_3 = "10 10 10 f0 f0 f0";
// Each grey goes to the nearest of 32 levels: 0x10 times 31 / 255 is 1.9, so 2, and 0xF0 gives
// 29.2, so 29. Three times 2 packs to 0x0842, stored low byte first as 42 08.
const char* const grey_2 = "42 08 bd 77"; // 2, 2, 2 and 29, 29, 29
const char* const grey_1 = "10 f0";
const char* const colour_4 = "60 40 20 ff 80 00 ff ff";
const char* const colour_4z = "60 40 20 00 80 00 ff 00";
const char* const colour_3 = "60 40 20 80 00 ff";
// 4, 8 and 12 pack as 4 << 10 | 8 << 5 | 12 = 0x110C, stored as 0c 11. Bit 15 stays clear when the
// words are made from 8-bit colours.
const char* const colour_2 = "0c 11 10 7c"; // 4, 8, 12 and 31, 0, 16
const char* const alpha_4 = "60 40 20 80 80 00 ff ff";

// Each row reads one fixture for one target. The rows together fix the rule that nothing is lost
// silently: alpha is refused by targets without room for it, and colour by a 1-byte target, while
// opaque alpha and equal channels pass. A new fixture needs a row here and a new refusal a row
// that meets it, or the coverage test below fails. One exception to the alpha rule: a 5-5-5 file
// with alpha in bit 15 goes to a 2-byte target unchanged.
const Row table[] = {
    // PNG grey, 8 bits, as the kit writes 1-byte pictures and alpha maps.
    {"png grey", 4, false, bytes(grey_4)},
    {"png grey", 4, true, bytes(grey_4z)},
    {"png grey", 3, false, bytes(grey_3)},
    {"png grey", 2, false, bytes(grey_2)},
    {"png grey", 1, false, bytes(grey_1)},
    {"png grey 16", 1, false, bytes(grey_1)},
    {"png grey 16", 4, false, bytes(grey_4)},
    {"png grey 16 inexact", 1, false, refused(R::png_inexact_16_bit)},
    {"png grey 16 inexact", 4, false, refused(R::png_inexact_16_bit)},
    {"png grey 4", 1, false, bytes("11 ff")},
    {"png grey 1", 1, false, bytes("00 ff")},
    {"png grey 1", 3, false, bytes("00 00 00 ff ff ff")},
    // A tRNS grey is alpha 0 there.
    {"png grey key", 4, false, bytes("10 10 10 00 f0 f0 f0 ff")},
    {"png grey key", 4, true, bytes("10 10 10 00 f0 f0 f0 ff")},
    {"png grey key", 1, false, refused(R::alpha_for_grey)},
    {"png grey alpha", 4, false, bytes("10 10 10 80 f0 f0 f0 ff")},
    {"png grey alpha", 3, false, refused(R::alpha_for_24_bit)},
    {"png grey alpha", 2, false, refused(R::alpha_for_5_5_5)},
    {"png grey alpha", 1, false, refused(R::alpha_for_grey)},
    {"png grey alpha 16", 4, false, bytes("10 10 10 80 f0 f0 f0 ff")},
    {"png grey opaque alpha", 1, false, bytes(grey_1)},
    {"png grey opaque alpha", 3, false, bytes(grey_3)},
    // Opaque everywhere is no alpha, for a picture that stored none.
    {"png grey opaque alpha", 4, true, bytes(grey_4z)},
    {"png grey opaque alpha", 4, false, bytes(grey_4)},
    // PNG RGB, as the kit writes 2- and 3-byte pictures and 4-byte ones
    // without alpha.
    {"png rgb", 4, false, bytes(colour_4)},
    {"png rgb", 4, true, bytes(colour_4z)},
    {"png rgb", 3, false, bytes(colour_3)},
    {"png rgb", 2, false, bytes(colour_2)},
    {"png rgb", 1, false, refused(R::colour_for_grey)},
    {"png rgb 16", 3, false, bytes(colour_3)},
    {"png rgb 16", 2, false, bytes(colour_2)},
    {"png rgb 16 inexact", 3, false, refused(R::png_inexact_16_bit)},
    {"png rgb key", 4, false, bytes("60 40 20 00 80 00 ff ff")},
    {"png rgb key", 3, false, refused(R::alpha_for_24_bit)},
    // PNG RGBA, as the kit writes 4-byte pictures with alpha.
    {"png rgba", 4, false, bytes(alpha_4)},
    {"png rgba", 4, true, bytes(alpha_4)},
    {"png rgba", 3, false, refused(R::alpha_for_24_bit)},
    {"png rgba", 2, false, refused(R::alpha_for_5_5_5)},
    {"png rgba", 1, false, refused(R::alpha_for_grey)},
    {"png rgba opaque", 4, true, bytes(colour_4z)},
    {"png rgba opaque", 4, false, bytes(colour_4)},
    {"png rgba opaque", 3, false, bytes(colour_3)},
    {"png rgba opaque", 2, false, bytes(colour_2)},
    {"png rgba opaque", 1, false, refused(R::colour_for_grey)},
    {"png rgba 16", 4, false, bytes(alpha_4)},
    {"png rgba 16 inexact alpha", 4, false, refused(R::png_inexact_16_bit)},
    // PNG palettes.
    {"png palette 1 bit", 4, false, bytes(colour_4)},
    {"png palette 1 bit", 4, true, bytes(colour_4z)},
    {"png palette 1 bit", 3, false, bytes(colour_3)},
    {"png palette 1 bit", 2, false, bytes(colour_2)},
    {"png palette 1 bit", 1, false, refused(R::colour_for_grey)},
    {"png palette grey", 1, false, bytes(grey_1)},
    {"png palette alpha", 4, false, bytes(alpha_4)},
    {"png palette alpha", 4, true, bytes(alpha_4)},
    {"png palette alpha", 3, false, refused(R::alpha_for_24_bit)},
    {"png past palette", 4, false, refused(R::png_palette_index)},
    // Damaged and outsized PNG files.
    {"png cut", 4, false, refused(R::png_damaged)},
    {"png bad crc", 4, false, refused(R::png_damaged)},
    {"png huge", 4, false, refused(R::too_large)},

    // BMP of 8 bits with the grey palette, as the kit writes 1-byte
    // pictures and alpha maps, and with a colour palette.
    {"bmp 8 grey", 1, false, bytes(grey_1)},
    {"bmp 8 grey", 4, false, bytes(grey_4)},
    {"bmp 8 grey", 4, true, bytes(grey_4z)},
    {"bmp 8 grey", 3, false, bytes(grey_3)},
    {"bmp 8 grey", 2, false, bytes(grey_2)},
    {"bmp 8 colour", 3, false, bytes(colour_3)},
    {"bmp 8 colour", 2, false, bytes(colour_2)},
    {"bmp 8 colour", 1, false, refused(R::colour_for_grey)},
    {"bmp 8 past palette", 3, false, refused(R::bmp_palette_index)},
    // 24 bits, both row orders, versions 3 to 5 of the header.
    {"bmp 24", 4, false, bytes(colour_4)},
    {"bmp 24", 4, true, bytes(colour_4z)},
    {"bmp 24", 3, false, bytes(colour_3)},
    {"bmp 24", 2, false, bytes(colour_2)},
    {"bmp 24", 1, false, refused(R::colour_for_grey)},
    {"bmp 24 bottom-up 1x2", 3, false, bytes(colour_3)},
    {"bmp 24 top-down 1x2", 3, false, bytes(colour_3)},
    {"bmp 24 last row unpadded 1x2", 3, false, bytes(colour_3)},
    {"bmp 24 v4", 3, false, bytes(colour_3)},
    {"bmp 24 v5", 3, false, bytes(colour_3)},
    // 32 bits as the kit writes 4-byte pictures: fourth bytes as alpha,
    // unless they are 0 everywhere.
    {"bmp 32", 4, false, bytes(alpha_4)},
    {"bmp 32", 4, true, bytes(alpha_4)},
    {"bmp 32", 3, false, refused(R::alpha_for_24_bit)},
    {"bmp 32", 2, false, refused(R::alpha_for_5_5_5)},
    {"bmp 32", 1, false, refused(R::alpha_for_grey)},
    {"bmp 32 zero fourth", 4, true, bytes(colour_4z)},
    {"bmp 32 zero fourth", 4, false, bytes(colour_4)},
    {"bmp 32 zero fourth", 3, false, bytes(colour_3)},
    // 32 bits with masks, as editors save them.
    {"bmp 32 v5 argb", 4, false, bytes(alpha_4)},
    {"bmp 32 v5 argb", 3, false, refused(R::alpha_for_24_bit)},
    {"bmp 32 v5 opaque", 4, true, bytes(colour_4z)},
    {"bmp 32 v5 opaque", 4, false, bytes(colour_4)},
    {"bmp 32 v5 opaque", 1, false, refused(R::colour_for_grey)},
    {"bmp 32 v4 xrgb", 4, false, bytes(colour_4)},
    {"bmp 32 v4 xrgb", 4, true, bytes(colour_4z)},
    {"bmp 32 v4 xrgb", 3, false, bytes(colour_3)},
    {"bmp 32 v3 masks", 3, false, bytes(colour_3)},
    {"bmp 32 v3 alpha masks", 4, false, bytes(alpha_4)},
    {"bmp 32 rgba masks", 4, false, bytes(alpha_4)},
    // 16 bits: 5-5-5 words go to 5-5-5 pictures as they are, bit 15 too.
    {"bmp 16", 2, false, bytes("0c 11 10 fc")},
    {"bmp 16", 4, false, bytes("63 42 21 ff 84 00 ff ff")},
    {"bmp 16", 3, false, bytes("63 42 21 84 00 ff")},
    {"bmp 16", 1, false, refused(R::colour_for_grey)},
    {"bmp 16 v5 565 1x1", 4, false, bytes("63 41 21 ff")},
    {"bmp 16 v5 565 1x1", 2, false, bytes("0c 11")},
    {"bmp 16 a1 555", 3, false, bytes("63 42 21 84 00 ff")},
    {"bmp 16 a1 555", 2, false, bytes("0c 11 10 7c")},
    {"bmp 16 a1 555 alpha", 4, false, bytes("63 42 21 ff 84 00 ff 00")},
    {"bmp 16 a1 555 alpha", 3, false, refused(R::alpha_for_24_bit)},
    {"bmp 16 a1 555 alpha", 2, false, bytes("0c 91 10 7c")},
    {"bmp empty", 4, false, bytes("")},
    // BMP files refused.
    {"bmp rle8", 1, false, refused(R::bmp_rle8)},
    {"bmp rle4", 1, false, refused(R::bmp_rle4)},
    {"bmp jpeg", 3, false, refused(R::bmp_jpeg)},
    {"bmp png", 3, false, refused(R::bmp_png)},
    {"bmp cmyk", 3, false, refused(R::bmp_unknown_compression)},
    {"bmp os2", 3, false, refused(R::bmp_os2_header)},
    {"bmp os2 v2", 3, false, refused(R::bmp_os2_header)},
    {"bmp header 20", 3, false, refused(R::bmp_unknown_header)},
    {"bmp 1 bit", 1, false, refused(R::bmp_few_bits)},
    {"bmp 4 bit", 1, false, refused(R::bmp_few_bits)},
    {"bmp 64 bit", 4, false, refused(R::bmp_unknown_bit_count)},
    {"bmp 0 bit", 4, false, refused(R::bmp_unknown_bit_count)},
    {"bmp masks 24 bit", 3, false, refused(R::bmp_masks_bit_count)},
    {"bmp masks gap", 3, false, refused(R::bmp_masks)},
    {"bmp masks wide", 3, false, refused(R::bmp_masks)},
    {"bmp masks overlap", 3, false, refused(R::bmp_masks)},
    {"bmp masks no red", 3, false, refused(R::bmp_masks)},
    {"bmp masks past 16 bits", 3, false, refused(R::bmp_masks)},
    {"bmp masks cut", 3, false, refused(R::bmp_truncated)},
    {"bmp 24 cut", 3, false, refused(R::bmp_truncated)},
    {"bmp pixels in header", 3, false, refused(R::bmp_damaged_header)},
    {"bmp pixels past end", 3, false, refused(R::bmp_truncated)},
    {"bmp negative width", 3, false, refused(R::bmp_damaged_header)},
    {"bmp height of -2^31", 3, false, refused(R::bmp_damaged_header)},
    {"bmp huge", 3, false, refused(R::bmp_truncated)},
    {"bmp 8 palette of 257", 3, false, refused(R::bmp_damaged_header)},
    {"bmp header cut", 3, false, refused(R::bmp_truncated)},
    {"bmp magic only", 3, false, refused(R::bmp_truncated)},
    {"gif", 3, false, refused(R::not_a_picture_file)},
    {"empty file", 3, false, refused(R::not_a_picture_file)},
    {"bmp 24", 5, false, refused(R::unsupported_target)},
    {"png rgb", 0, false, refused(R::unsupported_target)},
};

TEST(EditedConversion, Table)
{
    for (const Row& row : table) {
        const auto found = fixtures().find(row.fixture);
        // Has to stop the test, since the iterator is dereferenced next. A misspelt fixture name
        // in a row ends up here.
        ASSERT_NE(found, fixtures().end()) << row.fixture;
        const Bytes& file = found->second;
        // png_file gives no bytes when libpng refuses a layout. Without this check such a broken
        // fixture would reach the reader as an empty file and be reported as a fault of the
        // reader.
        ASSERT_FALSE(file.empty() && std::string(row.fixture) != "empty file") << row.fixture;
        kit::EditedTarget target;
        target.bytes_per_pixel = row.bytes_per_pixel;
        target.fourth_bytes_zero = row.fourth_bytes_zero;
        const kit::EditedPicture picture = kit::read_edited_picture(file.data(), file.size(), target);
        // The trace names the row in the failures of the checks below, until the end of this turn
        // of the loop.
        SCOPED_TRACE(std::string(row.fixture) + " to " + std::to_string(row.bytes_per_pixel) + " bytes" +
                     (row.fourth_bytes_zero ? ", fourth bytes 0" : ""));
        if (!row.expect.refusal.empty()) {
            EXPECT_FALSE(picture.ok());
            EXPECT_EQ(kit::describe(picture.refusal), row.expect.refusal) << picture.message();
            // A refused picture must not leave half-converted pixels behind.
            EXPECT_TRUE(picture.pixels.empty());
            continue;
        }
        // Stops the whole test at the first file refused by surprise, so later rows go unchecked
        // until it is mended.
        ASSERT_TRUE(picture.ok()) << picture.message();
        // The expected text goes through hex and back so that its spacing cannot matter, and a
        // mismatch prints as readable hex on both sides.
        EXPECT_EQ(to_hex(picture.pixels.data(), picture.pixels.size()), to_hex(hex(row.expect.bytes).data(),
                                                                                 hex(row.expect.bytes).size()));
        // Pixels are packed without row padding, whatever the file had: the 1 by 2 BMP with 4-byte
        // rows gives 6 bytes at 3 per pixel. Widening to size_t first keeps the product from being
        // worked out in 32 bits.
        EXPECT_EQ(picture.pixels.size(), size_t(picture.width) * picture.height * row.bytes_per_pixel);
        EXPECT_EQ(picture.bytes_per_pixel, row.bytes_per_pixel);
    }
}

// Every fixture of the table has a row, and every refusal but none is met.
TEST(EditedConversion, TableCoversFixturesAndRefusals)
{
    std::set<std::string> used;
    std::set<std::string> phrases;
    for (const Row& row : table) {
        used.insert(row.fixture);
        // Rows that expect bytes add the empty string, which does no harm: it is never looked up
        // unless a refusal's phrase is itself empty.
        phrases.insert(row.expect.refusal);
    }
    // The other direction, that a row's fixture exists, is checked by the table test.
    for (const auto& fixture : fixtures())
        EXPECT_TRUE(used.count(fixture.first)) << fixture.first;
// The refusal list calls this macro once per entry with its name and phrase, so a refusal added
// there is demanded here without a change to this test. Running out of memory is left out along
// with none, because no row expects it.
#define EDITED_REFUSAL_MET(name, phrase)                                                                              \
    if (kit::EditedRefusal::name != kit::EditedRefusal::none && kit::EditedRefusal::name != R::out_of_memory) {      \
        EXPECT_TRUE(phrases.count(phrase)) << #name;                                                                  \
    }
    KIT_EDITED_REFUSALS(EDITED_REFUSAL_MET)
#undef EDITED_REFUSAL_MET
}

TEST(EditedConversion, PhrasesAreShortAndDistinct)
{
    // An insert that finds the phrase already there returns false, which is how a repeat shows.
    // Distinct phrases matter to the table too, as it compares refusals by phrase.
    std::set<std::string> seen;
// Each phrase may have at most 64 characters and starts with a small letter, unless its second
// character is a capital, as in an abbreviation such as PNG. The casts are needed because the
// character tests are undefined for negative values.
#define EDITED_REFUSAL_PHRASE(name, phrase)                                                                           \
    EXPECT_TRUE(seen.insert(phrase).second) << #name;                                                                 \
    EXPECT_LE(std::string(phrase).size(), 64u) << #name;                                                              \
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(phrase[0])) || std::isupper(static_cast<unsigned char>(phrase[1]))) << #name;
    KIT_EDITED_REFUSALS(EDITED_REFUSAL_PHRASE)
#undef EDITED_REFUSAL_PHRASE
}

// The 5-bit channel of every stored value comes back from its widened
// 8-bit value, and every 8-bit value goes to the nearest 5-bit one.
TEST(EditedConversion, FiveBitChannels)
{
    using kit::edited::narrow5;
    using kit::edited::widen5;
    // All 32 values must survive the round trip; otherwise a stored 5-5-5 picture, written out at
    // 8 bits and read back unedited, would change.
    for (unsigned k = 0; k < 32; ++k) {
        EXPECT_EQ(narrow5(widen5(k)), k);
        EXPECT_EQ(kit::edited::widen_bits(k, 5), widen5(k));
    }
    for (unsigned v = 0; v < 256; ++v) {
        // The distance from v to the level chosen for it must be no more than to any of the 32.
        // For v = 0x20 the choice is 4, which widens to 0x21, a distance of 1. The casts to int
        // let the difference go negative before abs.
        const int chosen = std::abs(int(widen5(narrow5(v))) - int(v));
        for (unsigned k = 0; k < 32; ++k)
            EXPECT_LE(chosen, std::abs(int(widen5(k)) - int(v))) << v << " " << k;
    }
    // Widening repeats the bits from the top until eight are filled, so a full channel reaches 255
    // even from one bit.
    EXPECT_EQ(kit::edited::widen_bits(1, 1), 255);
    EXPECT_EQ(kit::edited::widen_bits(5, 3), 0xB6); // 101 101 10
    // 101010 is followed by its own first two bits, 10, giving 1010 1010. Eight bits, as in the
    // next line, come back unchanged.
    EXPECT_EQ(kit::edited::widen_bits(0x2A, 6), 0xAA);
    EXPECT_EQ(kit::edited::widen_bits(0x5A, 8), 0x5A);
}

// A libpng error carries libpng's own words.
TEST(EditedConversion, DamagedPngTellsLibpngsMessage)
{
    const Bytes& file = fixtures().at("png bad crc");
    // The empty braces give a default target; the file is damaged, so no conversion is expected to
    // succeed.
    const kit::EditedPicture picture = kit::read_edited_picture(file.data(), file.size(), {});
    EXPECT_EQ(picture.refusal, R::png_damaged);
    EXPECT_FALSE(picture.detail.empty());
    EXPECT_EQ(picture.message(), std::string(kit::describe(R::png_damaged)) + ": " + picture.detail);
    // The kind and width are known although the read failed, since the damage lies in IDAT, after
    // an intact IHDR.
    EXPECT_EQ(picture.kind, kit::EditedFileKind::png);
    EXPECT_EQ(picture.width, 2u);
}

} // namespace
