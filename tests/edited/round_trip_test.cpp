// The kit's own files read back: a picture of each stored depth written by
// the BMP and PNG writers comes back as the stored bytes exactly. Beside
// them, interlaced PNG files, the size limits and a size that differs from
// the item's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "picture_files/bmp_writer.h"
#include "picture_files/png_writer.h"
#include "edited/edited_picture.h"
#include "tests/edited/fixtures.h"

namespace {

using namespace editedtest;

// Takes the place of a disk: the writers under test hand it their pieces, and the tests then read
// the joined bytes back from memory.
class MemorySink final : public kit::OutputSink {
public:
    // The path is ignored, so the names the tests pass are placeholders. The pieces are copied in
    // the order given, because the caller's buffers may be gone once the call returns.
    kit::Status write_file(const std::string&, const kit::ByteSpan* pieces, size_t count) override
    {
        // A second write replaces the file instead of growing it.
        file.clear();
        for (size_t i = 0; i < count; ++i)
            file.insert(file.end(), pieces[i].data, pieces[i].data + pieces[i].size);
        return {};
    }
    Bytes file;
};

// A stored picture, top row first, packed.
struct Stored {
    const char* name;
    uint32_t width;
    uint32_t height;
    uint32_t bytes_per_pixel;
    // Must hold exactly width x height x bytes_per_pixel bytes, since expect_stored compares
    // against the whole vector. 16-bit words are stored low byte first.
    Bytes pixels;
    // Handed to the reader through its target. It is set just for the picture whose fourth bytes
    // are all 0.
    bool fourth_bytes_zero = false;
    // Also handed to the reader, and set when every word of the picture has bit 15 set.
    bool top_bit = false;
};

// Bytes that look random, the same in every run.
Bytes noise(size_t count, uint32_t seed)
{
    Bytes bytes(count);
    for (uint8_t& byte : bytes) {
        // A linear congruential step that wraps at 32 bits. Its low bits repeat after short
        // periods, so the byte is taken from bits 16 to 23.
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 16);
    }
    return bytes;
}

std::vector<Stored> stored_pictures()
{
    std::vector<Stored> pictures;
    // Every grey value; an alpha map is stored the same way.
    Stored grey{"grey", 16, 16, 1, Bytes(256)};
    for (size_t i = 0; i < 256; ++i)
        grey.pixels[i] = uint8_t(i);
    pictures.push_back(grey);
    pictures.push_back({"grey, odd width", 7, 5, 1, noise(35, 1)});
    // Every 5-5-5 word with bit 15 clear, then with it set.
    Stored words{"5-5-5", 256, 128, 2, Bytes(2 * 32768)};
    // The index is the word itself: 0x1234 is stored as 34, 12. It ends at 0x7FFF, so no high byte
    // exceeds 0x7F and bit 15 stays clear.
    for (uint32_t i = 0; i < 32768; ++i) {
        words.pixels[2 * i] = uint8_t(i);
        words.pixels[2 * i + 1] = uint8_t(i >> 8);
    }
    pictures.push_back(words);
    Stored top = words;
    top.name = "5-5-5 with bit 15 set";
    for (uint32_t i = 0; i < 32768; ++i)
        top.pixels[2 * i + 1] |= 0x80;
    top.top_bit = true;
    pictures.push_back(top);
    pictures.push_back({"5-5-5, odd width", 7, 5, 2, noise(70, 2)});
    // Odd offsets are the high bytes. Clearing their top bit makes the noise agree with top_bit
    // being false.
    for (size_t i = 1; i < 70; i += 2)
        pictures.back().pixels[i] &= 0x7F;
    pictures.push_back({"24-bit", 7, 5, 3, noise(105, 3)});
    pictures.push_back({"32-bit with alpha", 7, 5, 4, noise(140, 4)});
    // With fourth_bytes_zero left false, this 0 is an ordinary alpha value and must come back as
    // it was stored.
    pictures.back().pixels[3] = 0; // a fourth byte of 0 among others
    Stored no_alpha{"32-bit, fourth bytes all 0", 7, 5, 4, noise(140, 5), true};
    for (size_t i = 3; i < no_alpha.pixels.size(); i += 4)
        no_alpha.pixels[i] = 0;
    pictures.push_back(no_alpha);
    return pictures;
}

// A failed ASSERT here leaves this function but not the loop that called it, so the remaining
// pictures are still tried.
void expect_stored(const Bytes& file, const Stored& picture)
{
    kit::EditedTarget target;
    target.bytes_per_pixel = picture.bytes_per_pixel;
    target.width = picture.width;
    target.height = picture.height;
    target.fourth_bytes_zero = picture.fourth_bytes_zero;
    target.top_bit = picture.top_bit;
    const kit::EditedPicture read = kit::read_edited_picture(file.data(), file.size(), target);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read.width, picture.width);
    EXPECT_EQ(read.height, picture.height);
    EXPECT_TRUE(read.same_size);
    // The sizes must agree before memcmp, which would otherwise read past the shorter buffer.
    ASSERT_EQ(read.pixels.size(), picture.pixels.size());
    EXPECT_EQ(std::memcmp(read.pixels.data(), picture.pixels.data(), picture.pixels.size()), 0);
}

TEST(EditedRoundTrip, KitsBmpFiles)
{
    for (const Stored& picture : stored_pictures()) {
        SCOPED_TRACE(picture.name);
        MemorySink sink;
        // The stored rows are packed and start at the top, and the two flags go with that layout.
        // An odd width matters here: 7 pixels of 24 bits are 21 bytes in memory, but a BMP row
        // takes 24.
        ASSERT_TRUE(kit::write_bmp(sink, "picture.bmp", picture.pixels.data(), uint32_t(picture.pixels.size()),
                                   picture.width, picture.height, picture.bytes_per_pixel,
                                   kit::BMP_FLIP_ROWS | kit::BMP_UNPADDED_ROWS)
                        .ok());
        expect_stored(sink.file, picture);
    }
}

TEST(EditedRoundTrip, KitsPngFiles)
{
    for (const Stored& picture : stored_pictures()) {
        SCOPED_TRACE(picture.name);
        MemorySink sink;
        // The stride is the packed row length, widened to size_t before the multiplication.
        ASSERT_TRUE(kit::write_png(sink, "picture.png", picture.pixels.data(),
                                   size_t(picture.width) * picture.bytes_per_pixel, picture.width, picture.height,
                                   picture.bytes_per_pixel)
                        .ok());
        expect_stored(sink.file, picture);
    }
}

// An interlaced file gives the pixels of the same file without interlacing.
TEST(EditedRoundTrip, InterlacedPngFiles)
{
    struct Kind {
        int colour;
        int depth;
        int samples;
    };
    for (const Kind kind : {Kind{PNG_COLOR_TYPE_RGB_ALPHA, 8, 4}, Kind{PNG_COLOR_TYPE_GRAY, 16, 1},
                            Kind{PNG_COLOR_TYPE_PALETTE, 4, 1}, Kind{PNG_COLOR_TYPE_GRAY, 2, 1}}) {
        SCOPED_TRACE("colour type " + std::to_string(kind.colour) + ", " + std::to_string(kind.depth) + " bits");
        PngLayout layout;
        // Neither 13 nor 11 is a multiple of 8, so the interlacing passes end inside a partial 8 x
        // 8 block.
        layout.width = 13;
        layout.height = 11;
        layout.colour = kind.colour;
        layout.depth = kind.depth;
        layout.rows = noise(png_row_bytes(layout) * layout.height, uint32_t(kind.colour * 100 + kind.depth));
        // Both bytes of a 16-bit sample are made equal: 0xABAB is 0xAB x 257, so it reduces to
        // 0xAB whether the low byte is dropped or the value is scaled.
        if (kind.depth == 16)
            for (size_t i = 0; i + 1 < layout.rows.size(); i += 2)
                layout.rows[i + 1] = layout.rows[i];
        // Sixteen entries cover every 4-bit index, so no noise value can point outside the
        // palette.
        if (kind.colour == PNG_COLOR_TYPE_PALETTE)
            for (uint32_t i = 0; i < 16; ++i)
                layout.palette.push_back({uint8_t(i * 16), uint8_t(255 - i), uint8_t(i * 3)});
        const Bytes plain = png_file(layout);
        // Nothing else in the layout changes, so a difference between the two results can come
        // from interlacing alone.
        layout.interlaced = true;
        const Bytes interlaced = png_file(layout);
        ASSERT_FALSE(plain.empty());
        ASSERT_FALSE(interlaced.empty());
        kit::EditedTarget target;
        target.bytes_per_pixel = 4;
        const kit::EditedPicture a = kit::read_edited_picture(plain.data(), plain.size(), target);
        const kit::EditedPicture b = kit::read_edited_picture(interlaced.data(), interlaced.size(), target);
        ASSERT_TRUE(a.ok()) << a.message();
        ASSERT_TRUE(b.ok()) << b.message();
        ASSERT_EQ(a.pixels.size(), size_t(13 * 11 * 4));
        ASSERT_EQ(b.pixels.size(), a.pixels.size());
        EXPECT_EQ(std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size()), 0);
        // At 8 bits a sample the file's rows have 4 bytes per pixel, like the result, so one
        // offset serves both. The other kinds are just compared with each other.
        if (kind.colour == PNG_COLOR_TYPE_RGB_ALPHA) {
            // RGBA becomes blue, green, red, alpha.
            for (size_t i = 0; i < a.pixels.size(); i += 4) {
                const uint8_t* in = layout.rows.data() + i;
                const uint8_t expected[4] = {in[2], in[1], in[0], in[3]};
                ASSERT_EQ(std::memcmp(a.pixels.data() + i, expected, 4), 0) << i;
            }
        }
    }
}

// The limit holds the pixels returned and the file's decoded pixels, and
// is met before anything is allocated for them.
TEST(EditedLimits, MaxBytes)
{
    PngLayout layout;
    layout.width = 4;
    layout.height = 4;
    layout.colour = PNG_COLOR_TYPE_RGB;
    layout.rows = noise(48, 9);
    const Bytes rgb = png_file(layout);
    kit::EditedTarget target;
    target.bytes_per_pixel = 4;
    // 4 x 4 pixels decode to 48 bytes but are returned as 64, so the returned size is the one that
    // decides: 64 passes and 63 does not.
    target.max_bytes = 64;
    EXPECT_TRUE(kit::read_edited_picture(rgb.data(), rgb.size(), target).ok());
    target.max_bytes = 63;
    EXPECT_EQ(kit::read_edited_picture(rgb.data(), rgb.size(), target).refusal, kit::EditedRefusal::too_large);
    // 16 bytes decoded and returned; then 128 decoded (16 bits a sample)
    // for 16 returned.
    layout.colour = PNG_COLOR_TYPE_GRAY;
    layout.rows = Bytes(16, 0x55);
    const Bytes grey = png_file(layout);
    target.bytes_per_pixel = 1;
    target.max_bytes = 16;
    EXPECT_TRUE(kit::read_edited_picture(grey.data(), grey.size(), target).ok());
    layout.colour = PNG_COLOR_TYPE_RGB_ALPHA;
    layout.depth = 16;
    // 4 x 4 pixels of four 2-byte samples are 128 bytes. The target still asks for 1 byte per
    // pixel, so here the decoded size decides.
    layout.rows = Bytes(128, 0xFF);
    const Bytes wide = png_file(layout);
    target.max_bytes = 127;
    EXPECT_EQ(kit::read_edited_picture(wide.data(), wide.size(), target).refusal, kit::EditedRefusal::too_large);
    target.max_bytes = 128;
    EXPECT_TRUE(kit::read_edited_picture(wide.data(), wide.size(), target).ok());
    // A side past the limit stops libpng at the header.
    layout = PngLayout();
    layout.width = 200;
    layout.colour = PNG_COLOR_TYPE_GRAY;
    const Bytes long_row = png_file(layout);
    // One row of 200 pixels already needs 200 bytes at 1 byte per pixel.
    target.max_bytes = 100;
    const kit::EditedPicture refused = kit::read_edited_picture(long_row.data(), long_row.size(), target);
    EXPECT_EQ(refused.refusal, kit::EditedRefusal::too_large) << refused.message();
    // BMP files, from their header.
    BmpLayout bmp;
    bmp.width = 4;
    bmp.height = 4;
    bmp.rows = noise(48, 10);
    const Bytes bmp24 = bmp_file(bmp);
    // 4 x 4 x 3 is 48 bytes both in the file and in the result, and a 12-byte row needs no
    // padding, so 47 is one too few.
    target.bytes_per_pixel = 3;
    target.max_bytes = 47;
    const kit::EditedPicture large = kit::read_edited_picture(bmp24.data(), bmp24.size(), target);
    EXPECT_EQ(large.refusal, kit::EditedRefusal::too_large);
    // The size read from the header is reported even when the picture is refused.
    EXPECT_EQ(large.width, 4u);
    target.max_bytes = 48;
    EXPECT_TRUE(kit::read_edited_picture(bmp24.data(), bmp24.size(), target).ok());
}

// A file of another size is read whole; the caller decides.
TEST(EditedLimits, OtherSizeIsReported)
{
    BmpLayout bmp;
    bmp.width = 3;
    // A negative height marks a BMP whose top row comes first. The reader reports it as 2, and the
    // rows come back in the order given.
    bmp.height = -2;
    bmp.rows = noise(18, 11);
    const Bytes file = bmp_file(bmp);
    kit::EditedTarget target;
    target.bytes_per_pixel = 3;
    // The heights agree, so the width alone must be enough to clear same_size.
    target.width = 2;
    target.height = 2;
    const kit::EditedPicture picture = kit::read_edited_picture(file.data(), file.size(), target);
    ASSERT_TRUE(picture.ok()) << picture.message();
    EXPECT_FALSE(picture.same_size);
    EXPECT_EQ(picture.width, 3u);
    EXPECT_EQ(picture.height, 2u);
    EXPECT_EQ(picture.kind, kit::EditedFileKind::bmp);
    ASSERT_EQ(picture.pixels.size(), 18u);
    EXPECT_EQ(std::memcmp(picture.pixels.data(), bmp.rows.data(), 18), 0);
}

} // namespace
