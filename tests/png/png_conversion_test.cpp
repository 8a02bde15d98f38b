// The converter's PNG files against its BMP files of the same input, read
// by libpng and by the test's BMP reader: the same names with ".png", and
// the same pixels at every depth in both editions, canvases included.
#include <gtest/gtest.h>

#include <png.h>

#include <string>
#include <vector>

#include "converter/conversion.h"
#include "picture_files/png_output.h"
#include "tests/png/libpng_reader.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/encoder.h"
#include "tests/support/memory_sink.h"

namespace {

using pngtest::Bytes;
using testkit::Picture;

struct Converted {
    kit::ConvertResult result;
    testkit::MemorySink sink;
    testkit::RecordingReporter reporter;
};

void convert(const Bytes& input, kit::Edition edition, bool png, Converted& out)
{
    kit::MemoryReader reader(input.data(), input.size());
    kit::ConvertOptions options;
    options.edition = edition;
    options.png = png;
    out.result = kit::convert_input(reader, "dir/pic", out.sink, out.reporter, options);
}

// What a BMP file's pixels become in a PNG file, top row first: 5-bit
// channels widened by bit replication, blue and red exchanged, and the
// fourth byte as alpha unless it is 0 throughout.
struct ExpectedPng {
    int colour_type;
    Bytes pixels;
};

ExpectedPng expected_from_bmp(const testkit::BmpFile& bmp)
{
    const Picture& p = bmp.picture;
    const uint32_t depth = p.bytes_per_pixel;
    bool alpha = false;
    if (depth == 4)
        for (size_t i = 3; i < p.pixels.size(); i += 4)
            alpha = alpha || p.pixels[i] != 0;
    ExpectedPng e{depth == 1 ? PNG_COLOR_TYPE_GRAY : alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, {}};
    for (uint32_t y = p.height; y-- > 0;) {
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t* q = p.pixels.data() + (size_t(y) * p.width + x) * depth;
            if (depth == 1) {
                e.pixels.push_back(q[0]);
            } else if (depth == 2) {
                const uint32_t word = q[0] | uint32_t(q[1]) << 8;
                for (uint32_t v : {word >> 10 & 31, word >> 5 & 31, word & 31})
                    e.pixels.push_back(uint8_t(v << 3 | v >> 2));
            } else {
                e.pixels.insert(e.pixels.end(), {q[2], q[1], q[0]});
                if (alpha)
                    e.pixels.push_back(q[3]);
            }
        }
    }
    return e;
}

std::string stem(const std::string& path)
{
    return path.substr(0, path.size() - 4);
}

// Every output of the BMP run has its PNG twin of the same name and pixels,
// and the PNG run writes nothing else; the messages are the same.
void expect_png_twins(const Bytes& input, kit::Edition edition, size_t pictures)
{
    Converted bmp_run, png_run;
    convert(input, edition, false, bmp_run);
    convert(input, edition, true, png_run);
    EXPECT_EQ(png_run.result, bmp_run.result);
    ASSERT_EQ(png_run.reporter.problems.size(), bmp_run.reporter.problems.size());
    ASSERT_EQ(png_run.sink.order.size(), bmp_run.sink.order.size());
    EXPECT_EQ(bmp_run.sink.order.size(), pictures);
    for (size_t i = 0; i < bmp_run.sink.order.size(); ++i) {
        const std::string& bmp_name = bmp_run.sink.order[i];
        const std::string& png_name = png_run.sink.order[i];
        SCOPED_TRACE(png_name);
        ASSERT_EQ(bmp_name.substr(bmp_name.size() - 4), ".bmp");
        EXPECT_EQ(png_name, stem(bmp_name) + ".png");
        const testkit::BmpFile bmp = testkit::parse_bmp(bmp_run.sink.files[bmp_name]);
        const pngtest::Decoded png = pngtest::decode(png_run.sink.files[png_name]);
        ASSERT_TRUE(png.read) << png.problems;
        EXPECT_EQ(png.problems, "");
        EXPECT_EQ(png.width, bmp.width);
        EXPECT_EQ(png.height, bmp.height);
        EXPECT_EQ(png.bit_depth, 8);
        const ExpectedPng expected = expected_from_bmp(bmp);
        EXPECT_EQ(png.colour_type, expected.colour_type);
        EXPECT_TRUE(png.pixels == expected.pixels) << "pixels differ from the BMP file's";
    }
}

// One frame of each depth, with an alpha map, on canvases larger than the
// pictures, one of them clipped at the left and top edges, and one whose
// rows are whole canvas rows; a 1.04 picture with bytes past its rows.
Bytes every_depth()
{
    testkit::Hg3File file;
    const uint32_t depths[] = {1, 2, 3, 4};
    for (const uint32_t depth : depths) {
        const Picture picture = testkit::draw_picture(19 + depth, 12, depth, depth);
        testkit::Frame frame = testkit::frame_for(picture, 5, 3, 40, 20);
        frame.tags.push_back(testkit::alpha_tag(Bytes(size_t(picture.width) * picture.height, uint8_t(depth * 50))));
        file.frames.push_back(frame);
    }
    const Picture clipped = testkit::draw_picture(30, 12, 4, 9);
    file.frames.push_back(testkit::frame_for(clipped, uint32_t(-6), uint32_t(-4), 20, 10));
    const Picture whole_rows = testkit::draw_picture(33, 8, 3, 10);
    file.frames.push_back(testkit::frame_for(whole_rows, 0, 7, 33, 20));
    testkit::Frame surplus = testkit::frame_for(testkit::draw_picture(8, 6, 4, 11));
    surplus.tags[0] = testkit::picture_tag(testkit::encode_picture(testkit::draw_picture(8, 6, 4, 11), Bytes(36, 0xAB)));
    file.frames.push_back(surplus);
    return testkit::build_hg3(file);
}

TEST(PngConversion, EveryDepthInBothEditionsShowsTheBmpFilesPixels)
{
    const Bytes input = every_depth();
    for (const kit::Edition edition : {kit::Edition::v1_04, kit::Edition::v1_03}) {
        SCOPED_TRACE(edition == kit::Edition::v1_03 ? "1.03" : "1.04");
        expect_png_twins(input, edition, 4 * 2 + 3);
    }
}

// Edition 1.03's canvas around an RGBA picture is transparent black; with
// fourth bytes all 0 the picture and its canvas are RGB, black around it.
TEST(PngConversion, CanvasAroundThePictureIsTransparentOrBlack)
{
    Picture picture = testkit::draw_picture(6, 4, 4, 2);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = i % 4 == 3 ? 200 : 90;
    Picture without_alpha = picture;
    for (size_t i = 3; i < without_alpha.pixels.size(); i += 4)
        without_alpha.pixels[i] = 0;
    const Bytes input = testkit::build_hg3({false, {testkit::frame_for(picture, 2, 1, 10, 8),
                                                    testkit::frame_for(without_alpha, 2, 1, 10, 8)}});
    Converted run;
    convert(input, kit::Edition::v1_03, true, run);
    ASSERT_EQ(run.result, kit::ConvertResult::clean);
    const pngtest::Decoded rgba = pngtest::decode(run.sink.files["dir/pic.png"]);
    const pngtest::Decoded rgb = pngtest::decode(run.sink.files["dir/pic+001+000.png"]);
    ASSERT_TRUE(rgba.read && rgb.read) << rgba.problems << rgb.problems;
    ASSERT_EQ(rgba.colour_type, PNG_COLOR_TYPE_RGBA);
    ASSERT_EQ(rgb.colour_type, PNG_COLOR_TYPE_RGB);
    // The corners lie outside the picture; (2, 1) is its top left pixel.
    EXPECT_EQ(Bytes(rgba.pixels.begin(), rgba.pixels.begin() + 4), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Bytes(rgba.pixels.end() - 4, rgba.pixels.end()), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Bytes(rgba.pixels.begin() + (10 + 2) * 4, rgba.pixels.begin() + (10 + 2) * 4 + 4),
              (Bytes{90, 90, 90, 200}));
    EXPECT_EQ(Bytes(rgb.pixels.begin(), rgb.pixels.begin() + 3), (Bytes{0, 0, 0}));
    EXPECT_EQ(Bytes(rgb.pixels.begin() + (10 + 2) * 3, rgb.pixels.begin() + (10 + 2) * 3 + 3), (Bytes{90, 90, 90}));
}

// A canvas far larger than its picture is made a row at a time, with the
// same pixels: one around a picture inside it, one around a picture that
// lies partly off its right and top edges.
TEST(PngConversion, LargeCanvasMadeRowByRowShowsTheBmpFilesPixels)
{
    const Picture inside = testkit::draw_picture(40, 30, 4, 5);
    const Picture off_edges = testkit::draw_picture(36, 20, 3, 6);
    const uint32_t side = 2500;
    static_assert(uint64_t(2500) * 2500 * 3 > kit::PNG_HELD_CANVAS_BYTES, "the canvases are streamed");
    const Bytes input = testkit::build_hg3({false, {testkit::frame_for(inside, 1000, 500, side, side),
                                                    testkit::frame_for(off_edges, side - 10, uint32_t(-7), side, side)}});
    expect_png_twins(input, kit::Edition::v1_03, 2);
}

// A picture of no rows has no PNG form: it is reported as such, in both
// editions, and the items after it are converted.
TEST(PngConversion, PictureOfNoRowsIsReportedAndTheWalkGoesOn)
{
    const Picture empty{7, 0, 4, {}};
    const Picture after = testkit::draw_picture(4, 3, 3, 1);
    testkit::Frame frame;
    frame.width = empty.width;
    frame.tags.push_back(testkit::picture_tag(testkit::encode_picture(empty, Bytes(8, 1))));
    const Bytes input = testkit::build_hg3({false, {frame, testkit::frame_for(after)}});
    for (const kit::Edition edition : {kit::Edition::v1_04, kit::Edition::v1_03}) {
        Converted run;
        convert(input, edition, true, run);
        EXPECT_EQ(run.result, kit::ConvertResult::problems);
        ASSERT_EQ(run.reporter.problems.size(), 1u);
        EXPECT_EQ(run.reporter.problems[0].where, "frame 0, tag 0");
        EXPECT_EQ(run.reporter.problems[0].status.error, kit::Error::png_unfit);
        EXPECT_EQ(run.sink.order, std::vector<std::string>{"dir/pic+001+000.png"});
    }
}

} // namespace
