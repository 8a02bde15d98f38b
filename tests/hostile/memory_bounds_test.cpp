// Memory bounds that hold for every input, checked by running the built
// programs under a limit on their address space: a small constant for the
// process itself plus what the input may cost.
//   zadero   the current entry's packed and inflated bytes
//   rorerar  the current tag's packed streams and three times its picture
//            (in its BMP form), in both editions: edition 1.03 writes the
//            canvas as the picture's rows come, and neither edition holds
//            the expanded sequence; as PNG files (--png), twice its
//            picture with a filter byte a row: the picture once and its
//            compressed file, or on a large canvas only the part of the
//            picture on it and one row
// Sizes that the file cannot hold, or whose products overflow, cost nothing,
// and an expanded length is never allocated.
// An input that asks for more than it may cost would fail under the limit
// with "not enough memory", so every case expects its usual outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "base/error.h"
#include "tests/hostile/process.h"
#include "tests/png/libpng_reader.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/encoder.h"
#include "tests/support/memory_sink.h"

namespace {

using testkit::Bytes;

constexpr uint64_t MiB = uint64_t(1) << 20;
// The process before it reads its input: code, libraries, stack, stdio.
constexpr uint64_t process_allowance = 24 * MiB;
// Far above the allowance, so that spending it shows.
constexpr size_t large = 64 * MiB;

Bytes appended(Bytes bytes, size_t count, uint8_t value = 0)
{
    bytes.resize(bytes.size() + count, value);
    return bytes;
}

// The pixel bytes of a picture in a BMP file: rows padded to 4 bytes.
uint64_t bmp_pixel_bytes(uint32_t width, uint32_t height, uint32_t bytes_per_pixel)
{
    return ((uint64_t(width) * bytes_per_pixel + 3) & ~uint64_t(3)) * height;
}

// The pixel bytes of a picture in a PNG file: a filter byte before each row.
uint64_t png_pixel_bytes(uint32_t width, uint32_t height, uint32_t bytes_per_pixel)
{
    return (uint64_t(width) * bytes_per_pixel + 1) * height;
}

// What a picture may cost in the given form.
uint64_t picture_allowance(const hostile::OutputForm& form, uint32_t width, uint32_t height, uint32_t bytes_per_pixel)
{
    return form.options.empty() ? 3 * bmp_pixel_bytes(width, height, bytes_per_pixel)
                                : 2 * png_pixel_bytes(width, height, bytes_per_pixel);
}

// A written picture of the given bytes a pixel read back by an independent
// reader of its form, its pixels as the decoder gives them: bottom row
// first, blue before red. A PNG file leaves out an alpha channel of zeros.
struct Written {
    bool read = false;
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes pixels;
    bool surplus = false; // bytes past a BMP file's pixels
};

Written read_written(const hostile::OutputForm& form, const std::string& path, uint32_t bytes_per_pixel)
{
    Written written;
    const Bytes file = testkit::read_file(path);
    if (form.options.empty()) {
        const testkit::BmpFile bmp = testkit::parse_bmp(file);
        written = {true, bmp.width, bmp.height, bmp.picture.pixels, !bmp.surplus.empty()};
        return written;
    }
    const pngtest::Decoded png = pngtest::decode(file);
    EXPECT_EQ(png.problems, "");
    written.read = png.read;
    written.width = png.width;
    written.height = png.height;
    const size_t channels = size_t(png.channels), pixels = size_t(png.width) * png.height;
    written.pixels.assign(pixels * bytes_per_pixel, 0);
    for (uint32_t y = 0; y < png.height; ++y)
        for (uint32_t x = 0; x < png.width; ++x) {
            const uint8_t* from = png.pixels.data() + (size_t(png.height - 1 - y) * png.width + x) * channels;
            uint8_t* to = written.pixels.data() + (size_t(y) * png.width + x) * bytes_per_pixel;
            std::memcpy(to, from, std::min<size_t>(channels, bytes_per_pixel));
            if (channels >= 3 && bytes_per_pixel >= 3)
                std::swap(to[0], to[2]);
        }
    return written;
}

struct Expected {
    int status;
    std::string error_line; // after "<input>: "; empty for none
};

class MemoryBounds : public testing::Test {
protected:
    void SetUp() override
    {
        if (!hostile::address_space_limits_work)
            GTEST_SKIP() << "a limit on the address space cannot work under the address sanitizer";
    }

    void expect_within(const std::string& program, const std::string& name, const Bytes& input, uint64_t allowed,
                       const Expected& outcome, const std::vector<std::string>& options = {})
    {
        const std::string path = dir.path(name);
        testkit::write_file(path, input);
        const e2e::Outcome run = hostile::run_program(program, path, process_allowance + allowed, options);
        ASSERT_TRUE(run.exited()) << "signal " << run.signal();
        EXPECT_EQ(run.status, outcome.status) << run.err;
        EXPECT_EQ(run.err, outcome.error_line.empty() ? "" : path + ": " + outcome.error_line + "\n");
    }

    testkit::ScratchDir dir{"kit-hostile"};
};

// A picture whose stream of the given index has a long tail of zero bytes
// past what the picture uses, and declares the largest size.
Bytes picture_with_long_stream(const testkit::Picture& picture, int stream)
{
    testkit::Streams streams = testkit::encode_zero_runs(
        testkit::encode_planes(picture.pixels, picture.width, picture.height, picture.bytes_per_pixel));
    Bytes& tail = stream == 1 ? streams.data : streams.control;
    tail = appended(tail, large);
    // The fastest level: the tail is all zeros.
    testkit::EncodedBlock block = {testkit::zlib_pack(streams.data, 1), UINT32_MAX,
                                   testkit::zlib_pack(streams.control, 1), UINT32_MAX};
    testkit::Frame frame = testkit::frame_for(picture);
    frame.tags[0] = testkit::picture_tag(block);
    return testkit::build_hg3({false, {frame}});
}

TEST_F(MemoryBounds, PictureStreamsKeepOnlyWhatThePictureUses)
{
    const testkit::Picture picture = testkit::draw_picture(32, 16, 4, 5);
    for (const hostile::OutputForm& form : hostile::output_forms())
        for (const int stream : {1, 2}) {
            SCOPED_TRACE(std::string(form.name) + (stream == 1 ? ", data stream" : ", control stream"));
            const Bytes input = picture_with_long_stream(picture, stream);
            // The packed streams are the bulk of the file.
            expect_within(RORERAR_PATH, "long.hg3", input, input.size() + picture_allowance(form, 32, 16, 4),
                          {0, ""}, form.options);
            EXPECT_EQ(read_written(form, dir.path(std::string("long") + form.extension), 4).pixels, picture.pixels);
            dir.clear();
        }
}

TEST_F(MemoryBounds, AlphaMapKeepsOnlyWidthTimesHeight)
{
    const testkit::Picture picture = testkit::draw_picture(32, 16, 4, 5);
    testkit::Frame frame = testkit::frame_for(picture);
    Bytes map(32 * 16, 0x80);
    const Bytes packed = testkit::zlib_pack(appended(map, large), 1);
    testkit::Tag alpha{"img_al", {}};
    testkit::put_le32(alpha.content, uint32_t(packed.size()));
    testkit::put_le32(alpha.content, UINT32_MAX); // the declared size
    alpha.content.insert(alpha.content.end(), packed.begin(), packed.end());
    frame.tags.push_back(alpha);
    const Bytes input = testkit::build_hg3({false, {frame}});
    for (const hostile::OutputForm& form : hostile::output_forms()) {
        SCOPED_TRACE(form.name);
        expect_within(RORERAR_PATH, "alpha.hg3", input, input.size() + picture_allowance(form, 32, 16, 4), {0, ""},
                      form.options);
        dir.clear();
    }
}

TEST_F(MemoryBounds, CanvasCostsNothingInEdition103)
{
    // A small picture on a canvas of 4096 by 4096 pixels of 4 bytes, a
    // file of 64 MiB that is never held.
    const testkit::Picture picture = testkit::draw_picture(16, 16, 4, 5);
    const Bytes input = testkit::build_hg3({false, {testkit::frame_for(picture, 100, 100, 4096, 4096)}});
    for (const hostile::OutputForm& form : hostile::output_forms()) {
        SCOPED_TRACE(form.name);
        expect_within(RORERAR_1_03_PATH, "canvas.hg3", input, input.size() + picture_allowance(form, 16, 16, 4),
                      {0, ""}, form.options);
        const Written canvas = read_written(form, dir.path(std::string("canvas") + form.extension), 4);
        EXPECT_TRUE(canvas.read);
        EXPECT_EQ(canvas.width, 4096u);
        ASSERT_EQ(canvas.pixels.size(), size_t(4096) * 4096 * 4);
        EXPECT_EQ(canvas.pixels[(size_t(4096 - 100 - 16) * 4096 + 100) * 4], picture.pixels[0]);
        dir.clear();
    }
}

// A picture of bytes that do not compress, so that its PNG file is as large
// as the picture: held once with its file, in either edition, it stays
// within twice its size, a third copy would not. Edition 1.03 places it on
// a canvas so large that the canvas is made a row at a time.
TEST_F(MemoryBounds, PngFileOfAnIncompressiblePictureCostsTwiceThePicture)
{
    // 64 MiB, far above the process allowance, so that a third copy shows.
    testkit::Picture noise{4096, 4096, 4, Bytes(size_t(4096) * 4096 * 4)};
    uint32_t state = 12345;
    for (uint8_t& byte : noise.pixels) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 24);
    }
    const hostile::OutputForm& png = hostile::output_forms()[1];
    const uint64_t allowed = 2 * png_pixel_bytes(noise.width, noise.height, 4);
    const Bytes bare = testkit::build_hg3({false, {testkit::frame_for(noise)}});
    expect_within(RORERAR_PATH, "noise.hg3", bare, bare.size() + allowed, {0, ""}, png.options);
    EXPECT_EQ(read_written(png, dir.path("noise.png"), 4).pixels, noise.pixels);
    dir.clear();
    const Bytes placed = testkit::build_hg3({false, {testkit::frame_for(noise, 100, 100, 8192, 4296)}});
    expect_within(RORERAR_1_03_PATH, "noise.hg3", placed, placed.size() + allowed, {0, ""}, png.options);
    const Written canvas = read_written(png, dir.path("noise.png"), 4);
    EXPECT_EQ(canvas.width, 8192u);
    EXPECT_EQ(canvas.height, 4296u);
}

// The picture's rows are at the start of planes spread over a T near 2^32:
// every run is walked and checked, but only the rows are produced. Edition
// 1.03 writes them on their canvas; edition 1.04 would write all T bytes,
// which no BMP file holds, and says so before writing anything.
Bytes picture_in_a_long_sequence(const testkit::Picture& picture, uint32_t total)
{
    const Bytes planes = testkit::encode_planes(picture.pixels, picture.width, picture.height, picture.bytes_per_pixel);
    const uint32_t groups = uint32_t(planes.size() / 4);
    const uint32_t quarter = total / 4;
    testkit::BitWriter control;
    control.bit(groups != 0);
    control.gamma(total);
    if (groups != 0) {
        for (uint32_t p = 0; p < 4; ++p) {
            control.gamma(groups);
            control.gamma(p < 3 ? quarter - groups : total - 3 * quarter - groups);
        }
    } else {
        control.gamma(total); // one zero run
    }
    testkit::Frame frame = testkit::frame_for(picture);
    frame.tags[0] = testkit::picture_tag(testkit::pack_streams({planes, control.bytes()}));
    return testkit::build_hg3({false, {frame}});
}

TEST_F(MemoryBounds, ExpandedLengthFarPastTheRowsCostsNothing)
{
    const std::string too_large = std::string("frame 0, tag 0: ") + kit::describe(kit::Error::bmp_too_large);
    const testkit::Picture zeros{2, 2, 4, Bytes(16, 0)};
    const testkit::Picture drawn = testkit::draw_picture(16, 8, 3, 2);
    for (const testkit::Picture* picture : {&zeros, &drawn}) {
        const bool all_zero = picture == &zeros;
        SCOPED_TRACE(all_zero ? "2 by 2 zeros, one zero run of 2^32 - 1" : "drawn rows, T of 2^32 - 16");
        const Bytes input = picture_in_a_long_sequence(*picture, all_zero ? UINT32_MAX : UINT32_MAX - 15);
        for (const hostile::OutputForm& form : hostile::output_forms()) {
            SCOPED_TRACE(form.name);
            const uint64_t allowed = input.size() + picture_allowance(form, picture->width, picture->height, 4);
            expect_within(RORERAR_1_03_PATH, "long.hg3", input, allowed, {0, ""}, form.options);
            const Written written = read_written(form, dir.path(std::string("long") + form.extension), picture->bytes_per_pixel);
            EXPECT_TRUE(written.read);
            EXPECT_EQ(written.pixels, picture->pixels);
            EXPECT_FALSE(written.surplus);
            dir.clear();
        }
        const uint64_t allowed = input.size() + 3 * bmp_pixel_bytes(picture->width, picture->height, 4);
        expect_within(RORERAR_PATH, "long.hg3", input, allowed, {255, too_large});
        EXPECT_FALSE(std::filesystem::exists(dir.path("long.bmp")));
        dir.clear();
    }
}

TEST_F(MemoryBounds, ArchiveEntryCostsItsPackedAndInflatedBytes)
{
    // A short stream that declares 4 GiB, with packed bytes after its end
    // that let it claim up to 1032 times as much.
    const Bytes text = {'s', 'o', 'u', 'n', 'd'};
    testkit::ZtEntry overstated = testkit::zt_entry("title.ogg", text);
    overstated.packed = appended(overstated.packed, large / 1024, 0xA5);
    overstated.unpacked_size = UINT32_MAX;
    const Bytes archive = testkit::build_zt({overstated});
    expect_within(ZADERO_PATH, "pack.zt", archive, archive.size(), {0, ""});
    EXPECT_EQ(testkit::read_file(dir.path("pack+000+title.ogg")), text);

    // A large entry that really inflates to what it declares.
    dir.clear();
    testkit::ZtEntry large_entry;
    large_entry.name = "bgm.ogg";
    large_entry.packed = testkit::zlib_pack(Bytes(large, 0x11), 1);
    large_entry.unpacked_size = uint32_t(large);
    const Bytes big = testkit::build_zt({large_entry});
    expect_within(ZADERO_PATH, "big.zt", big, big.size() + large, {0, ""});
    EXPECT_EQ(std::filesystem::file_size(dir.path("big+000+bgm.ogg")), large);
}

// A picture of no rows costs nothing for its width, however wide: its BMP
// file is the headers and the expanded sequence's bytes.
TEST_F(MemoryBounds, PictureOfNoRowsCostsNothingForItsWidth)
{
    const Bytes expanded = testkit::pattern_bytes(8, 3);
    testkit::Frame frame;
    frame.width = frame.canvas_width = 0x10000000; // rows of 1 GiB
    frame.height = frame.canvas_height = 0;
    frame.bit_depth = 32;
    frame.tags.push_back(testkit::picture_tag(testkit::pack_streams(testkit::encode_zero_runs(expanded))));
    const Bytes input = testkit::build_hg3({false, {frame}});
    for (const char* program : {RORERAR_PATH, RORERAR_1_03_PATH}) {
        SCOPED_TRACE(program);
        expect_within(program, "wide.hg3", input, input.size(), {0, ""});
        const testkit::BmpFile bmp = testkit::parse_bmp(testkit::read_file(dir.path("wide.bmp")));
        EXPECT_EQ(bmp.width, frame.width);
        EXPECT_EQ(bmp.height, 0u);
        dir.clear();
    }
}

// Headers that announce more than the file holds, or sizes whose products
// overflow, are refused before anything is allocated from them.
TEST_F(MemoryBounds, ImpossibleSizesAllocateNothing)
{
    const testkit::Picture picture = testkit::draw_picture(8, 4, 4, 3);
    const Bytes valid = testkit::build_hg3({false, {testkit::frame_for(picture)}});
    const std::string truncated = std::string("frame 0, tag 0: ") + kit::describe(kit::Error::truncated);

    Bytes packed_sizes = valid;
    testkit::set_le32(packed_sizes, 100, 0xFFFFFFF0);
    testkit::set_le32(packed_sizes, 108, 0xFFFFFFF0);
    expect_within(RORERAR_PATH, "packed.hg3", packed_sizes, 0, {255, truncated});

    testkit::Frame blob_frame = testkit::frame_for(picture);
    blob_frame.tags[0] = testkit::blob_tag(testkit::sample_jpeg());
    Bytes blob = testkit::build_hg3({false, {blob_frame}});
    testkit::set_le32(blob, 88, 0xFFFFFFF0); // the tag's content length
    expect_within(RORERAR_PATH, "blob.hg3", blob, 0, {255, truncated});

    // 2^31 by 2^31 pixels of 4 bytes: the padded rows multiply to 2^64.
    for (const char* program : {RORERAR_PATH, RORERAR_1_03_PATH}) {
        Bytes huge = valid;
        testkit::set_le32(huge, 36, 0x80000000);
        testkit::set_le32(huge, 40, 0x80000000);
        expect_within(program, "huge.hg3", huge, 0,
                      {255, std::string("frame 0, tag 0: ") + kit::describe(kit::Error::picture_size_overflows)});
    }

    // Nine bytes of control stream announce an expanded sequence of 4 GiB
    // and then run out before the first run.
    testkit::BitWriter control;
    control.bit(1);
    control.gamma(UINT32_MAX);
    testkit::Frame announced;
    announced.width = announced.height = announced.canvas_width = announced.canvas_height = 1;
    announced.bit_depth = 8;
    announced.tags.push_back(testkit::picture_tag(testkit::pack_streams({{1}, control.bytes()})));
    expect_within(RORERAR_PATH, "announced.hg3", testkit::build_hg3({false, {announced}}), 0,
                  {255, std::string("frame 0, tag 0: ") + kit::describe(kit::Error::control_stream_exhausted)});

    testkit::ZtEntry entry = testkit::zt_entry("title.ogg", {'a', 'b'});
    Bytes archive = testkit::build_zt({entry});
    testkit::set_le32(archive, 276, 0xFFFFFFF0);
    expect_within(ZADERO_PATH, "pack.zt", archive, 0,
                  {255, "entry 0 (title.ogg): the archive ends inside its compressed bytes"});
}

// Only as much of the control stream is kept as the runs of T bytes can
// read. Runs of 2 bytes cost the most bits per byte (3 for 2), and the
// longest control stream of all still converts whole, for every T.
TEST(ControlStreamKept, RunsOfTwoBytesAreReadToTheEnd)
{
    for (const uint32_t total : {2u, 6u, 64u, 1002u, 65536u}) {
        testkit::BitWriter control;
        control.bit(1);
        control.gamma(total);
        for (uint32_t output = 0; output < total; output += 2)
            control.gamma(2);
        const Bytes data(total / 2 + 1, 0x5A);
        testkit::Frame frame;
        frame.width = frame.canvas_width = total;
        frame.height = frame.canvas_height = 1;
        frame.bit_depth = 8;
        frame.tags.push_back(testkit::picture_tag(testkit::pack_streams({data, control.bytes()})));
        const testkit::ConvertRun run =
            testkit::convert_bytes(testkit::build_hg3({false, {frame}}), kit::Edition::v1_04);
        EXPECT_EQ(run.result, kit::ConvertResult::clean) << "T " << total;
        EXPECT_EQ(run.sink.files.count("dir/pic.bmp"), 1u) << "T " << total;
    }
}

} // namespace
