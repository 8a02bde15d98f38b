// The C library's repacking (the shared librorerar, as a program links it):
// the same container as rorerar-pack gives for the same edit, the programs'
// conversions and refusals with their phrases, and the calls' contract.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "library/include/rorerar.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/encoder.h"

namespace {

using testkit::Bytes;

// Frame 0: a 4-byte picture with alpha, its alpha map and a PNG file;
// frame 1: a 3-byte picture; frame 2: a 4-byte picture whose fourth bytes
// are all 0; frame 3: a grey picture.
Bytes container()
{
    // The placement leaves room that a later test uses up exactly: a width of 22 at 8 ends at 30,
    // and a height of 16 at 4 ends at 20.
    testkit::Frame frame = testkit::frame_for(testkit::draw_picture(12, 6, 4, 3), 8, 4, 30, 20);
    // One byte for each pixel of the 12 x 6 picture, since the pictures of one frame must share a
    // size. The values step by 7 and wrap at 256: byte 36 is 252, byte 37 is 3.
    Bytes map(12 * 6);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = uint8_t(i * 7);
    frame.tags.push_back(testkit::alpha_tag(map));
    frame.tags.push_back(testkit::blob_tag(testkit::sample_png(), "thumb"));
    testkit::Picture opaque = testkit::draw_picture(6, 4, 4, 5);
    // Starts at the first pixel's fourth byte and steps a whole pixel, so the colours stay as
    // drawn and 24 fourth bytes become 0.
    for (size_t i = 3; i < opaque.pixels.size(); i += 4)
        opaque.pixels[i] = 0;
    return testkit::build_hg3({false,
                               {frame, testkit::frame_for(testkit::draw_picture(12, 5, 3, 4)),
                                testkit::frame_for(opaque), testkit::frame_for(testkit::draw_picture(8, 3, 1, 6))}});
}
// Items are numbered through the whole container, frame by frame and tag by tag. Frame 0 holds
// three, so frame 1, tag 0 is item 3. A change to the order in container() must be followed here.
constexpr size_t picture = 0, alpha_map = 1, png_file = 2, picture_24 = 3, opaque_32 = 4, grey = 5;

// Owns one open handle and the container behind it. The helpers use EXPECT rather than ASSERT,
// because a fatal assertion returns from the function and cannot stand in a constructor or in a
// function that returns a value.
struct Image {
    // The handle borrows the bytes: they are kept here.
    explicit Image(Bytes container) : bytes(std::move(container))
    {
        // Opens the member, not the parameter, which has been moved from by now and ends with the
        // constructor.
        EXPECT_EQ(rorerar_open_memory(bytes.data(), bytes.size(), nullptr, &image), RORERAR_OK);
    }
    // The destructor's body runs before the members are destroyed, so the handle is closed while
    // its bytes still exist.
    ~Image() { rorerar_close(image); }
    rorerar_item item(size_t index) const
    {
        rorerar_item item{};
        EXPECT_EQ(rorerar_get_item(image, index, &item), RORERAR_OK);
        return item;
    }
    Bytes decode(size_t index, rorerar_pixel_format format, uint32_t flags = 0) const
    {
        // Stays 0 if the query fails, which leaves an empty buffer for the decoding. Both calls
        // must be given the same format and flags, or the size would not be that of the pixels
        // written.
        uint64_t size = 0;
        EXPECT_EQ(rorerar_pixels_size(image, index, format, 0, flags, &size), RORERAR_OK);
        Bytes out(size);
        EXPECT_EQ(rorerar_decode_pixels(image, index, format, 0, flags, out.data(), out.size()), RORERAR_OK);
        return out;
    }
    Bytes bytes;
    rorerar_image* image = nullptr;
};

// One repacking of an Image. The tests declare the Image first, so it is destroyed after the
// Repack made from it.
struct Repack {
    explicit Repack(const Image& image, uint32_t level = 6)
    {
        // Not initialised here: the defaults have to be filled in before the level is set, as they
        // also give the size field, which the library checks.
        rorerar_repack_options options;
        rorerar_default_repack_options(&options);
        options.level = level;
        EXPECT_EQ(rorerar_repack_image(image.image, &options, &repack), RORERAR_OK);
    }
    ~Repack() { rorerar_repack_close(repack); }
    // Hands the result back instead of expecting success, so that tests can also ask for refusals.
    // The stride is given as 0, which stands for rows without padding.
    rorerar_result pixels(size_t index, uint32_t width, uint32_t height, rorerar_pixel_format format,
                          const Bytes& bytes, uint32_t flags = 0)
    {
        return rorerar_repack_replace_pixels(repack, index, width, height, format, 0, flags, bytes.data(),
                                             bytes.size());
    }
    // The repacked container, after the size query; empty where refused.
    Bytes bytes()
    {
        // Asking for the size finishes the repacking, and no item can be replaced after it. All
        // edits therefore come before the first call of bytes(); writing again later is still
        // possible.
        uint64_t size = 0;
        if (rorerar_repack_size(repack, &size) != RORERAR_OK)
            return {};
        Bytes out(size);
        EXPECT_EQ(rorerar_repack_write(repack, out.data(), out.size()), RORERAR_OK);
        return out;
    }
    // Needs an open handle: the library returns null for a null one, and a std::string cannot be
    // made from that. The text is copied, so it does not depend on later calls.
    std::string message() const { return rorerar_repack_message(repack); }
    rorerar_repack* repack = nullptr;
};

// Each edited BMP file goes back as rorerar-pack takes it: a 32-bit and an
// 8-bit file's bottom-up rows as the stored bytes, a 24-bit file's as RGB8.
TEST(LibraryRepack, GivesTheContainerThatRorerarPackGivesForTheSameEdit)
{
    const std::string pack = std::filesystem::path(RORERAR_PATH).parent_path() / "rorerar-pack";
    if (!std::filesystem::exists(pack))
        GTEST_SKIP() << "rorerar-pack is not built (libpng is missing)";
    testkit::ScratchDir dir("kit-repack");
    dir.write("game/ev01.hg3", container());
    ASSERT_EQ(e2e::run(RORERAR_PATH, {"-o", "work", "game"}, dir.root().string()).status, 0);
    const Image original(container());
    struct Edit {
        size_t index;
        rorerar_pixel_format format;
        std::string bmp;
        testkit::BmpFile edited;
    };
    std::vector<Edit> edits = {{picture, RORERAR_FORMAT_NATIVE, {}, {}},
                               {alpha_map, RORERAR_FORMAT_NATIVE, {}, {}},
                               {picture_24, RORERAR_FORMAT_RGB8, {}, {}}};
    for (Edit& edit : edits) {
        // The suffix that the library reports is the one the program puts in its file names, so
        // the edited file is found without spelling out the name.
        edit.bmp = "work/ev01" + std::string(original.item(edit.index).name_suffix) + ".bmp";
        Bytes file = dir.read(edit.bmp);
        // Bytes 10 and 11 are the low half of the little-endian offset of the pixels in a BMP
        // file. An offset of 1078, for example, is stored as 0x36, 0x04 and read as 0x36 | 0x04 <<
        // 8. Flipping a bit changes the value whatever it was, so the edit is never an empty one.
        file[file[10] | (file[11] << 8)] ^= 0x10; // a bit of the bottom row's first pixel
        dir.write(edit.bmp, file);
        // Parsed after the change, so that the library is given the same edited pixels that
        // rorerar-pack reads from the folder.
        edit.edited = testkit::parse_bmp(file);
        // A 24-bit BMP file stores blue first and RGB8 has red first, so the outer bytes of each
        // pixel change places. The step of 3 needs rows without padding.
        if (edit.format == RORERAR_FORMAT_RGB8)
            for (size_t i = 0; i < edit.edited.picture.pixels.size(); i += 3)
                std::swap(edit.edited.picture.pixels[i], edit.edited.picture.pixels[i + 2]);
    }
    // The levels are kept as text for the command line and turned into numbers for the library. 12
    // is the highest that the library takes.
    for (const std::string level : {"6", "1", "12"}) {
        SCOPED_TRACE("level " + level);
        // Without this, a container left by the level before could be compared in place of a new
        // one. On the first pass there is nothing to remove, which is no error.
        std::filesystem::remove_all(dir / "patch");
        const e2e::Outcome packed =
            e2e::run(pack, {"--level", level, "--from", "work", "-o", "patch", "game"}, dir.root().string());
        ASSERT_EQ(packed.status, 0) << packed.err;
        // A new handle for each level: the level is fixed when the handle is made, and an item can
        // be replaced only once on it.
        Repack repack(original, uint32_t(std::stoi(level)));
        for (const Edit& edit : edits)
            ASSERT_EQ(repack.pixels(edit.index, edit.edited.width, edit.edited.height, edit.format,
                                    edit.edited.picture.pixels, RORERAR_ROWS_BOTTOM_UP),
                      RORERAR_OK)
                << repack.message();
        const Bytes expected = dir.read("patch/ev01.hg3");
        EXPECT_EQ(repack.bytes(), expected);
        // The handle was finished by bytes() above; writing it once more, now to a file, must give
        // the same container.
        ASSERT_EQ(rorerar_repack_write_file(repack.repack, (dir / "ev01.hg3").c_str()), RORERAR_OK);
        EXPECT_EQ(dir.read("ev01.hg3"), expected);
    }
}

// What a picture is replaced by comes back from the repacked container;
// an edit that holds the stored pixels leaves the container as it was.
TEST(LibraryRepack, PixelsComeBackAndAnUnchangedEditChangesNoByte)
{
    const Bytes original = container();
    const Image image(original);
    {
        Repack same(image);
        // The items that hold pixels; the PNG file has none. All go through RGBA8, so the 24-bit
        // and grey pictures must convert back without loss, and the fourth bytes of opaque_32 must
        // end as 0 again.
        for (size_t index : {picture, alpha_map, picture_24, opaque_32, grey})
            ASSERT_EQ(same.pixels(index, image.item(index).width, image.item(index).height, RORERAR_FORMAT_RGBA8,
                                  image.decode(index, RORERAR_FORMAT_RGBA8)),
                      RORERAR_OK)
                << index << ": " << same.message();
        EXPECT_EQ(same.bytes(), original);
    }
    // The flag belongs to decoding alone: the call that replaces pixels refuses it, so the edit
    // below is made without it.
    Bytes rgba = image.decode(picture, RORERAR_FORMAT_RGBA8, RORERAR_STORED_ALPHA);
    // A step of 5 over pixels of 4 bytes reaches every channel in turn: byte 0 is red, 5 green, 10
    // blue and 15 alpha, each in the next pixel. Adding 1 wraps 255 to 0, so each byte touched
    // does change.
    for (size_t i = 0; i < rgba.size(); i += 5)
        rgba[i] = uint8_t(rgba[i] + 1);
    Repack edited(image);
    ASSERT_EQ(edited.pixels(picture, 12, 6, RORERAR_FORMAT_RGBA8, rgba), RORERAR_OK);
    const Image repacked(edited.bytes());
    EXPECT_EQ(repacked.decode(picture, RORERAR_FORMAT_RGBA8, RORERAR_STORED_ALPHA), rgba);
}

// The rule of transparency kept: an opaque edit of a picture whose fourth
// bytes were all 0 keeps them 0; one with alpha, or of a picture that
// carries alpha, stores 255 where it is opaque.
TEST(LibraryRepack, OpaqueEditsKeepFourthBytesOfZero)
{
    const Image image(container());
    // The last field is the fourth byte expected in pixels that the edit leaves opaque. The same
    // picture gives 0 or 255 depending on whether any pixel of the edit has alpha.
    struct Case {
        size_t index;
        rorerar_pixel_format format;
        bool some_alpha;
        uint8_t opaque_fourth_byte;
    } cases[] = {
        {opaque_32, RORERAR_FORMAT_RGB8, false, 0},
        {opaque_32, RORERAR_FORMAT_RGBA8, false, 0},
        {opaque_32, RORERAR_FORMAT_RGBA8, true, 255},
        {picture, RORERAR_FORMAT_RGB8, false, 255},
    };
    for (const Case& c : cases) {
        const rorerar_item item = image.item(c.index);
        Bytes pixels = image.decode(c.index, c.format);
        // Makes the picture differ from the stored one, so the fourth bytes are tested on a real
        // edit and not on one that changes nothing.
        pixels[0] ^= 0x40;
        // Set only in an RGBA8 case; in RGB8, byte 3 would be the red of the second pixel.
        if (c.some_alpha)
            pixels[3] = 128;
        Repack repack(image);
        ASSERT_EQ(repack.pixels(c.index, item.width, item.height, c.format, pixels), RORERAR_OK);
        // The native format shows the fourth bytes as stored. The temporary Image lasts until the
        // end of the statement, and decode() returns a buffer of its own.
        const Bytes stored = Image(repack.bytes()).decode(c.index, RORERAR_FORMAT_NATIVE);
        // Begins with the second pixel's fourth byte, at 7, because the first pixel may hold the
        // 128 set above and is checked on its own below.
        for (size_t i = 7; i < stored.size(); i += 4)
            ASSERT_EQ(stored[i], c.opaque_fourth_byte) << c.index << " " << c.format << " at " << i;
        EXPECT_EQ(stored[3], c.some_alpha ? 128 : c.opaque_fourth_byte);
    }
}

// The programs' refusals, with their phrases. One of an edit leaves the
// handle as it was; one of the whole (a frame's sizes, the canvas) is told
// when the container is written, and stays.
TEST(LibraryRepack, RefusesAsTheProgramsRefuse)
{
    const Image image(container());
    // Changes the alpha of the first pixel only: a single pixel that is not opaque is enough for a
    // refusal.
    const auto rgba = [&](size_t index, uint8_t alpha) {
        Bytes pixels = image.decode(index, RORERAR_FORMAT_RGBA8);
        pixels[3] = alpha;
        return pixels;
    };
    Bytes colour = image.decode(grey, RORERAR_FORMAT_RGB8);
    // Grey decodes to three equal bytes, so a difference of 1 in one red byte already makes a
    // colour. The check has no tolerance.
    colour[0] ^= 1;
    struct Edit {
        const char* what;
        std::function<rorerar_result(Repack&)> call;
        rorerar_result result;
        std::string message;
    } edits[] = {
        {"alpha for 24 bits", [&](Repack& r) { return r.pixels(picture_24, 12, 5, RORERAR_FORMAT_RGBA8, rgba(picture_24, 128)); },
         RORERAR_EDIT_REFUSED,
         "frame 1, tag 0: edited file refused (alpha that is not 255 everywhere for a 24-bit picture); container not "
         "repacked"},
        {"colour for grey", [&](Repack& r) { return r.pixels(grey, 8, 3, RORERAR_FORMAT_RGB8, colour); },
         RORERAR_EDIT_REFUSED,
         "frame 3, tag 0: edited file refused (colours that are not grey for a grey picture); container not repacked"},
        {"alpha for an alpha map", [&](Repack& r) { return r.pixels(alpha_map, 12, 6, RORERAR_FORMAT_RGBA8, rgba(alpha_map, 0)); },
         RORERAR_EDIT_REFUSED,
         "frame 0, tag 1: edited file refused (alpha that is not 255 everywhere for a grey picture); container not "
         "repacked"},
        {"a file of another type",
         [&](Repack& r) {
             const Bytes jpeg = testkit::sample_jpeg();
             return rorerar_repack_replace_bytes(r.repack, png_file, jpeg.data(), jpeg.size());
         },
         RORERAR_EDIT_REFUSED,
         "frame 0, tag 2: edited file refused (not a file of the type .png by its first bytes); container not "
         "repacked"},
        {"pixels for a file", [&](Repack& r) { return r.pixels(png_file, 1, 1, RORERAR_FORMAT_RGB8, Bytes(3)); },
         RORERAR_EDIT_REFUSED,
         "frame 0, tag 2: edited file refused (no picture or alpha map to replace); container not repacked"},
        {"bytes for a picture",
         [&](Repack& r) { return rorerar_repack_replace_bytes(r.repack, picture, "x", 1); }, RORERAR_EDIT_REFUSED,
         "frame 0, tag 0: edited file refused (no embedded file of a known type to replace); container not "
         "repacked"},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        // Each case has its own handle, so neither a message nor a replaced item carries over to
        // the next.
        Repack repack(image);
        EXPECT_EQ(edit.call(repack), edit.result);
        EXPECT_EQ(repack.message(), edit.message);
        // The description is the general phrase for the result; the message of the handle adds the
        // frame, the tag and the reason.
        EXPECT_EQ(rorerar_describe(edit.result), std::string("edited file refused; container not repacked"));
        // Still usable: an edit that converts goes in.
        ASSERT_EQ(repack.pixels(picture_24, 12, 5, RORERAR_FORMAT_RGB8, image.decode(picture_24, RORERAR_FORMAT_RGB8)),
                  RORERAR_OK);
        // The accepted edit holds the stored pixels, so any difference from the original would
        // have to come from the refused one.
        EXPECT_EQ(repack.bytes(), container());
    }

    // Each pair is an item and its new width and height. Sizes can only be judged once all edits
    // are in: when a frame is resized whole, its picture and alpha map differ until the second one
    // is replaced.
    struct Whole {
        const char* what;
        std::vector<std::pair<size_t, std::pair<uint32_t, uint32_t>>> sizes;
        rorerar_result result;
        std::string message;
    } wholes[] = {
        {"one of a frame resized", {{picture, {10, 5}}}, RORERAR_EDITED_SIZE_DIFFERS,
         "frame 0, tag 0: picture size is not that of its frame's other pictures (10 x 5, the frame's other pictures "
         "12 x 6); container not repacked"},
        {"past the canvas", {{picture_24, {13, 5}}}, RORERAR_EDITED_OFF_CANVAS,
         "frame 1, tag 0: picture does not fit its canvas at its placement (13 x 5 at 0, 0 on a canvas of 12 x 5); "
         "container not repacked"},
        {"a frame resized whole", {{picture, {22, 16}}, {alpha_map, {22, 16}}}, RORERAR_OK, ""},
    };
    for (const Whole& whole : wholes) {
        SCOPED_TRACE(whole.what);
        Repack repack(image);
        // The width is widened before multiplying, so the product is not formed in 32 bits.
        // Filling with 0x80 gives equal colour bytes, which the alpha map can take from RGB8 as
        // grey.
        for (const auto& [index, size] : whole.sizes)
            ASSERT_EQ(repack.pixels(index, size.first, size.second, RORERAR_FORMAT_RGB8,
                                    Bytes(size_t(size.first) * size.second * 3, 0x80)),
                      RORERAR_OK);
        uint64_t bytes = 0;
        // At 0, 0 on a canvas 12 wide, a width of 13 is one too many. The whole resize passes
        // because a picture that ends exactly at the canvas edge still fits.
        EXPECT_EQ(rorerar_repack_size(repack.repack, &bytes), whole.result);
        EXPECT_EQ(repack.message(), whole.message);
        if (whole.result == RORERAR_OK) {
            const Image repacked(repack.bytes());
            EXPECT_EQ(repacked.item(picture).width, 22u);
            EXPECT_EQ(repacked.item(alpha_map).height, 16u);
        } else {
            // Room enough for this small container, so the write can only repeat the refusal that
            // the size query gave, not complain of the buffer.
            Bytes out(1 << 16);
            EXPECT_EQ(rorerar_repack_write(repack.repack, out.data(), out.size()), whole.result);
        }
    }
    EXPECT_STREQ(rorerar_describe(RORERAR_CONTAINER_DAMAGED), "container is damaged; not repacked");
}

TEST(LibraryRepack, ReplacesArchiveEntries)
{
    const Bytes original =
        testkit::build_zt({testkit::zt_entry("a.txt", testkit::text("one")), testkit::zt_entry("b.txt", {})});
    rorerar_archive* archive = nullptr;
    ASSERT_EQ(rorerar_archive_open_memory(original.data(), original.size(), nullptr, &archive), RORERAR_OK);
    rorerar_repack* repack = nullptr;
    // Null options are accepted and stand for the defaults.
    ASSERT_EQ(rorerar_repack_archive(archive, nullptr, &repack), RORERAR_OK);
    // The three bytes are right for one RGB8 pixel, so it is the kind of item that is refused. The
    // handle remains usable, as the next call shows.
    EXPECT_EQ(rorerar_repack_replace_pixels(repack, 0, 1, 1, RORERAR_FORMAT_RGB8, 0, 0, "abc", 3),
              RORERAR_INVALID_ARGUMENT);
    // 13 is the length without the closing zero. It differs from the 3 bytes of the old entry, so
    // the sizes kept in the archive must change too.
    ASSERT_EQ(rorerar_repack_replace_bytes(repack, 0, "a longer text", 13), RORERAR_OK);
    uint64_t size = 0;
    ASSERT_EQ(rorerar_repack_size(repack, &size), RORERAR_OK);
    Bytes out(size);
    ASSERT_EQ(rorerar_repack_write(repack, out.data(), out.size()), RORERAR_OK);
    rorerar_repack_close(repack);
    rorerar_archive_close(archive);

    // The variable is used again for the new archive, which is why the first handle had to be
    // closed above.
    ASSERT_EQ(rorerar_archive_open_memory(out.data(), out.size(), nullptr, &archive), RORERAR_OK);
    char text[32];
    size_t inflated = 0;
    ASSERT_EQ(rorerar_archive_inflate(archive, 0, text, sizeof text, &inflated), RORERAR_OK);
    // Built from the reported length, so the test does not rely on a closing zero in the buffer.
    EXPECT_EQ(std::string(text, inflated), "a longer text");
    rorerar_archive_close(archive);
}

TEST(LibraryRepack, RefusesCallsOutsideItsContract)
{
    const Bytes bytes = container();
    const Image image(bytes);
    // A pointer that is not null and is never followed: it shows that a refused call sets the
    // result to null instead of leaving it alone.
    rorerar_repack* none = reinterpret_cast<rorerar_repack*>(1);
    EXPECT_EQ(rorerar_repack_image(nullptr, nullptr, &none), RORERAR_INVALID_ARGUMENT);
    EXPECT_EQ(none, nullptr);
    rorerar_repack_options options;
    rorerar_default_repack_options(&options);
    options.level = 13;
    EXPECT_EQ(rorerar_repack_image(image.image, &options, &none), RORERAR_INVALID_ARGUMENT);
    // Back to an accepted level, so that the size field alone is the reason for the next refusal.
    options.level = 6;
    options.size = 4;
    EXPECT_EQ(rorerar_repack_image(image.image, &options, &none), RORERAR_INVALID_ARGUMENT);
    EXPECT_EQ(none, nullptr);

    // A damaged original is not repacked.
    const Bytes cut(bytes.begin(), bytes.end() - 40);
    // Opening still succeeds with the last 40 bytes gone, as Image expects; the damage is reported
    // only when a repacking is asked for.
    const Image damaged(cut);
    EXPECT_EQ(rorerar_repack_image(damaged.image, nullptr, &none), RORERAR_CONTAINER_DAMAGED);
    EXPECT_EQ(none, nullptr);

    Repack repack(image);
    const Bytes row = image.decode(picture_24, RORERAR_FORMAT_RGB8);
    // The size is fixed at 12 x 5, that of picture_24, whose RGB8 pixels take 12 * 5 * 3 = 180
    // bytes. Each call below then departs from a valid one in one argument.
    const auto replace = [&](size_t index, rorerar_pixel_format format, size_t stride, uint32_t flags, size_t size) {
        return rorerar_repack_replace_pixels(repack.repack, index, 12, 5, format, stride, flags, row.data(), size);
    };
    EXPECT_EQ(replace(9, RORERAR_FORMAT_RGB8, 0, 0, row.size()), RORERAR_NO_SUCH_ITEM);
    EXPECT_EQ(replace(picture_24, rorerar_pixel_format(7), 0, 0, row.size()), RORERAR_INVALID_ARGUMENT);
    // A row of 12 pixels needs 36 bytes, so a stride of 35 is one too short.
    EXPECT_EQ(replace(picture_24, RORERAR_FORMAT_RGB8, 35, 0, row.size()), RORERAR_INVALID_ARGUMENT);
    EXPECT_EQ(replace(picture_24, RORERAR_FORMAT_RGB8, 0, RORERAR_STORED_ALPHA, row.size()), RORERAR_INVALID_ARGUMENT);
    EXPECT_EQ(replace(picture_24, RORERAR_FORMAT_RGB8, 0, 0, row.size() - 1), RORERAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(rorerar_repack_replace_pixels(repack.repack, picture_24, 12, 5, RORERAR_FORMAT_RGB8, 0, 0, nullptr, 1),
              RORERAR_INVALID_ARGUMENT);
    // Succeeds after all the refusals above, so none of them counted as the item's one
    // replacement.
    ASSERT_EQ(replace(picture_24, RORERAR_FORMAT_RGB8, 0, 0, row.size()), RORERAR_OK);
    EXPECT_EQ(replace(picture_24, RORERAR_FORMAT_RGB8, 0, 0, row.size()), RORERAR_INVALID_ARGUMENT);
    EXPECT_EQ(repack.message(), "frame 1, tag 0: invalid argument (the item is already replaced)");
    uint64_t size = 0;
    EXPECT_EQ(rorerar_repack_size(repack.repack, nullptr), RORERAR_INVALID_ARGUMENT);
    ASSERT_EQ(rorerar_repack_size(repack.repack, &size), RORERAR_OK);
    EXPECT_EQ(size, bytes.size());
    // One byte short of the size just given.
    Bytes out(size - 1);
    EXPECT_EQ(rorerar_repack_write(repack.repack, out.data(), out.size()), RORERAR_BUFFER_TOO_SMALL);
    // Finished: nothing more is replaced.
    EXPECT_EQ(replace(grey, RORERAR_FORMAT_RGB8, 0, 0, row.size()), RORERAR_INVALID_ARGUMENT);
    EXPECT_EQ(rorerar_repack_message(nullptr), nullptr);
    rorerar_repack_close(nullptr);
}

// The file is written as the programs write theirs: a link under the name
// is replaced, never written through; a folder that is not there is told
// with errno and the message of the programs.
TEST(LibraryRepack, WritesFilesAsTheProgramsDo)
{
    const Bytes bytes = container();
    const Image image(bytes);
    // Nothing is replaced, so the file written must equal the original container.
    Repack repack(image);
    testkit::ScratchDir dir("kit-repack");
    dir.write("target", testkit::text("left alone"));
    std::filesystem::create_symlink(dir / "target", dir / "link.hg3");
    ASSERT_EQ(rorerar_repack_write_file(repack.repack, (dir / "link.hg3").c_str()), RORERAR_OK);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link.hg3"));
    EXPECT_EQ(dir.read("link.hg3"), bytes);
    EXPECT_EQ(dir.read("target"), testkit::text("left alone"));

    // Cleared first, so that the value read below can only have been set after this point.
    errno = 0;
    const std::string missing = dir / "no/such/folder.hg3";
    EXPECT_EQ(rorerar_repack_write_file(repack.repack, missing.c_str()), RORERAR_CANNOT_OPEN);
    EXPECT_EQ(errno, ENOENT);
    // The handle already wrote one file, so a later write can fail and be told on its own. The
    // path appears in the message just as it was passed.
    EXPECT_EQ(repack.message(), "Could not open " + missing + " (No such file or directory)");
}

} // namespace
