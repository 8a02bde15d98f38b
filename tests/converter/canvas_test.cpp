#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "picture_files/picture_file.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/memory_sink.h"
#include "tests/converter/converter_testing.h"

namespace {

using convtest::Bytes;
using convtest::Picture;

// Chunks of one byte, of a few bytes that split rows, and the programs' own.
const size_t chunk_sizes[] = {1, 7, kit::ROW_CHUNK_BYTES};

// Encodes a drawn picture, decodes it with the kit and places it on its
// canvas, in chunks of each size: canvas gets the BMP file's rows without
// their padding, bottom row first. Every chunk size must give the same file.
kit::Error place(const Picture& picture, const kit::Placement& placement, Bytes& canvas,
                 uint64_t max_canvas_bytes = UINT32_MAX)
{
    // The encoder's planes hold whole groups of 4 bytes, and at least one;
    // the bytes past the rows never reach the canvas.
    const size_t surplus = picture.pixels.empty() ? 4 : (4 - picture.pixels.size() % 4) % 4;
    const testkit::EncodedBlock encoded = testkit::encode_picture(picture, Bytes(surplus, 0x5A));
    Bytes input = encoded.packed_data;
    input.insert(input.end(), encoded.packed_control.begin(), encoded.packed_control.end());
    const kit::BlockSizes sizes{uint32_t(encoded.packed_data.size()), encoded.data_size, uint32_t(encoded.packed_control.size()),
                                encoded.control_size};
    const kit::PictureGeometry geometry{picture.width, picture.height, picture.bytes_per_pixel};
    kit::CheckedBlock block;
    if (const kit::Error error = kit::decode_image_block({input.data(), input.size()}, geometry, sizes, UINT32_MAX, block);
        error != kit::Error::none)
        return error;

    canvas.clear();
    Bytes first_file;
    for (const size_t chunk : chunk_sizes) {
        testkit::MemorySink sink;
        const kit::Status status =
            kit::place_on_canvas(sink, "c.bmp", block, geometry, placement, max_canvas_bytes, chunk);
        if (!status.ok()) {
            EXPECT_TRUE(sink.files.empty());
            return status.error;
        }
        const Bytes& file = sink.files.at("c.bmp");
        if (first_file.empty())
            first_file = file;
        EXPECT_TRUE(file == first_file) << "chunks of " << chunk;
    }
    const testkit::BmpFile bmp = testkit::parse_bmp(first_file);
    EXPECT_EQ(bmp.width, placement.canvas_width);
    EXPECT_EQ(bmp.height, placement.canvas_height);
    EXPECT_TRUE(bmp.surplus.empty());
    canvas = bmp.picture.pixels;
    return kit::Error::none;
}

TEST(Canvas, WorkedExampleLandsRowsOnTheirCanvasRows)
{
    // 800 by 600 canvas, 200 by 300 picture at 12, 34, 4 bytes per pixel:
    // rows of 800 and 3200 bytes, the picture from byte 48, its bottom row on
    // canvas row 266 and its top row on row 565, counted from the bottom.
    const Picture picture = testkit::draw_picture(200, 300, 4, 1);
    Bytes canvas;
    ASSERT_EQ(place(picture, {800, 600, 12, 34}, canvas), kit::Error::none);
    ASSERT_EQ(canvas.size(), 1920000u);
    EXPECT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.begin() + 800, canvas.begin() + 266 * 3200 + 48));
    EXPECT_TRUE(std::equal(picture.pixels.begin() + 299 * 800, picture.pixels.end(), canvas.begin() + 565 * 3200 + 48));
    EXPECT_TRUE(canvas == convtest::compose_on_canvas(picture, 800, 600, 12, 34).pixels);
}

TEST(Canvas, OwnSizeCanvasAtTheOriginHoldsExactlyThePicture)
{
    const Picture picture = testkit::draw_picture(9, 7, 3, 2);
    Bytes canvas;
    ASSERT_EQ(place(picture, {9, 7, 0, 0}, canvas), kit::Error::none);
    EXPECT_EQ(canvas, picture.pixels);
}

TEST(Canvas, ThreeBytesPerPixelStartTheRowAtThreeTimesOffsetX)
{
    const Picture picture = testkit::draw_picture(4, 1, 3, 3);
    Bytes canvas;
    ASSERT_EQ(place(picture, {10, 1, 5, 0}, canvas), kit::Error::none);
    Bytes expected(30, 0);
    std::copy(picture.pixels.begin(), picture.pixels.end(), expected.begin() + 15);
    EXPECT_EQ(canvas, expected);
}

TEST(Canvas, PictureOfHeightZeroGivesTheAllZeroCanvas)
{
    const Picture empty{5, 0, 4, {}};
    Bytes canvas;
    ASSERT_EQ(place(empty, {6, 4, 1, 1}, canvas), kit::Error::none);
    EXPECT_EQ(canvas, Bytes(6 * 4 * 4, 0));
}

struct PlacementCase {
    const char* what;
    uint32_t width, height, bytes_per_pixel;
    int32_t offset_x, offset_y;
};

// On a 20 by 15 canvas. Offsets are signed; only the part of a picture inside
// the canvas is drawn, and one wholly outside leaves the canvas all zero.
const PlacementCase placement_cases[] = {
    {"top-left corner of a larger canvas", 7, 5, 4, 0, 0},
    {"bottom edge on the canvas's bottom edge", 7, 5, 4, 3, 10},
    {"flush with the right edge", 7, 5, 4, 13, 2},
    {"flush with both right and bottom edges", 7, 5, 2, 13, 10},
    {"one byte per pixel, rows not a multiple of 4", 5, 3, 1, 6, 4},
    {"three bytes per pixel", 7, 5, 3, 5, 2},
    {"negative offset x", 7, 5, 4, -3, 2},
    {"negative offset y, past the top", 7, 5, 4, 2, -2},
    {"past the right edge", 7, 5, 4, 17, 2},
    {"past the bottom edge", 7, 5, 4, 2, 12},
    {"larger than the canvas on every side", 30, 20, 3, -4, -3},
    {"wholly left", 7, 5, 4, -7, 2},
    {"wholly right", 7, 5, 4, 20, 2},
    {"wholly above", 7, 5, 4, 2, -5},
    {"wholly below", 7, 5, 4, 2, 15},
    {"most negative offsets", 7, 5, 4, INT32_MIN, INT32_MIN},
    {"most positive offsets", 7, 5, 4, INT32_MAX, INT32_MAX},
    {"width 0", 0, 5, 4, 2, 2},
    // Rows as wide as the canvas go straight to the file.
    {"as wide as the canvas", 20, 5, 4, 0, 3},
    {"as wide as the canvas, past its bottom", 20, 8, 1, 0, 10},
    {"as wide as the canvas, past its top", 20, 8, 4, 0, -3},
    {"as wide as the canvas, taller than it", 20, 30, 2, 0, -7},
    {"as wide as the canvas, wholly below", 20, 5, 4, 0, 15},
    {"as wide as the canvas, wholly above", 20, 5, 4, 0, -5},
};

TEST(Canvas, DrawsThePartOfThePictureInsideTheCanvas)
{
    for (const PlacementCase& c : placement_cases) {
        SCOPED_TRACE(c.what);
        const Picture picture = testkit::draw_picture(c.width, c.height, c.bytes_per_pixel, 4);
        Bytes canvas;
        ASSERT_EQ(place(picture, {20, 15, c.offset_x, c.offset_y}, canvas), kit::Error::none);
        EXPECT_EQ(canvas, convtest::compose_on_canvas(picture, 20, 15, c.offset_x, c.offset_y).pixels);
    }
}

// Rows as wide as the canvas go straight into the file's buffer, the rows
// below the canvas rebuilt in place in the first visible row's: rows whose
// file rows are padded, and rows long enough for the vector steps.
TEST(Canvas, PicturesAsWideAsTheCanvasGoStraightToTheFile)
{
    struct Shape {
        uint32_t width, height, bytes_per_pixel, canvas_height;
    };
    for (const Shape& shape : {Shape{7, 5, 3, 9}, Shape{300, 6, 4, 4}, Shape{133, 7, 3, 5}}) {
        for (const int32_t offset_y : {-2, 0, 3, 6}) {
            SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << "x" << shape.bytes_per_pixel
                                            << " on " << shape.canvas_height << " rows, offset " << offset_y);
            const Picture picture = testkit::draw_picture(shape.width, shape.height, shape.bytes_per_pixel, 9);
            Bytes canvas;
            ASSERT_EQ(place(picture, {shape.width, shape.canvas_height, 0, offset_y}, canvas), kit::Error::none);
            EXPECT_EQ(canvas,
                      convtest::compose_on_canvas(picture, shape.width, shape.canvas_height, 0, offset_y).pixels);
        }
    }
}

struct CanvasLimitCase {
    const char* what;
    uint32_t canvas_width, canvas_height, bytes_per_pixel;
    uint64_t max_canvas_bytes;
    kit::Error expected;
};

const CanvasLimitCase canvas_limit_cases[] = {
    {"padded rows of exactly 2^32 bytes", 65536, 65536, 1, UINT64_MAX, kit::Error::picture_size_overflows},
    {"one row of 2^32 bytes", 0x40000000, 1, 4, UINT64_MAX, kit::Error::picture_size_overflows},
    // 0x55555555 * 3 is 0xFFFFFFFF bytes, padded to 2^32.
    {"a row that only its padding takes past 32 bits", 0x55555555, 1, 3, UINT64_MAX,
     kit::Error::picture_size_overflows},
    {"a 2 GiB canvas above the limit", 0x8000, 0x4000, 4, 1 << 20, kit::Error::too_large},
    {"one byte above the limit", 100, 100, 4, 39999, kit::Error::too_large},
    {"exactly the limit", 100, 100, 4, 40000, kit::Error::none},
};

TEST(Canvas, RefusesCanvasesBeyondTheSizeLimits)
{
    for (const CanvasLimitCase& c : canvas_limit_cases) {
        SCOPED_TRACE(c.what);
        const Picture same_depth = testkit::draw_picture(2, 2, c.bytes_per_pixel, 5);
        Bytes canvas;
        EXPECT_EQ(place(same_depth, {c.canvas_width, c.canvas_height, 0, 0}, canvas, c.max_canvas_bytes),
                  c.expected);
    }
}

TEST(Canvas, Edition103WritesAPicturePastTheCanvasEdgeClipped)
{
    // Offset x is stored as the word of -2: the two left columns fall off,
    // and the bottom row passes the canvas's bottom edge.
    const Picture picture = testkit::draw_picture(6, 5, 4, 6);
    testkit::Hg3File file;
    file.frames.push_back(testkit::frame_for(picture, uint32_t(-2), 2, 8, 6));
    const testkit::ConvertRun run = testkit::convert_bytes(testkit::build_hg3(file), kit::Edition::v1_03);
    EXPECT_EQ(run.result, kit::ConvertResult::clean) << convtest::describe_problems(run.reporter.problems);
    ASSERT_EQ(run.sink.order, std::vector<std::string>{"dir/pic.bmp"});
    EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at("dir/pic.bmp"), convtest::compose_on_canvas(picture, 8, 6, -2, 2)));
}

} // namespace
