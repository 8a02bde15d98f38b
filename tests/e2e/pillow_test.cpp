// The BMP files that rorerar writes, read back by an independent reader
// (Pillow, through Debian's python3): size, mode and pixel values.
#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/encoder.h"

namespace {

using testkit::Bytes;
using testkit::Picture;

// Debian's interpreter, where python3-pil installs; not whatever is on PATH.
const char* const python = "/usr/bin/python3";

// For every line "path x y x y ..." of the query file, prints
// "width height mode v,v,v v,v,v ..." or "unreadable <reason>".
const char* const reader_script = R"(import sys
from PIL import Image
for line in open(sys.argv[1]):
    path, *coords = line.split()
    try:
        im = Image.open(path)
        im.load()
    except Exception as e:
        print("unreadable", type(e).__name__)
        continue
    values = []
    for i in range(0, len(coords), 2):
        p = im.getpixel((int(coords[i]), int(coords[i + 1])))
        values.append(",".join(map(str, p if isinstance(p, tuple) else (p,))))
    print(im.size[0], im.size[1], im.mode, *values)
)";

struct Expected {
    std::string file;
    uint32_t width;
    uint32_t height;
    std::string mode;
    // (x, y from the top) and Pillow's channel values there
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::vector<int>>> pixels;
};

// Corners and a middle pixel, the places where a row order, a stride or a
// byte order fault shows.
std::vector<std::pair<uint32_t, uint32_t>> probe_points(uint32_t width, uint32_t height)
{
    return {{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}, {width / 2, height / 2}};
}

// A picture in the file's byte order (blue, green, red) as Pillow shows it.
Expected expect_colour(const std::string& file, Picture picture)
{
    Expected e{file, picture.width, picture.height, "RGB", {}};
    for (const auto& point : probe_points(picture.width, picture.height)) {
        const uint8_t* p = picture.pixel(point.first, picture.height - 1 - point.second);
        e.pixels.push_back({point, {p[2], p[1], p[0]}});
    }
    return e;
}

// 16-bit pixels: little-endian words, red in bits 10 to 14, green in 5 to 9,
// blue in 0 to 4.
Expected expect_555(const std::string& file, Picture picture)
{
    Expected e{file, picture.width, picture.height, "RGB", {}};
    for (const auto& point : probe_points(picture.width, picture.height)) {
        const uint8_t* p = picture.pixel(point.first, picture.height - 1 - point.second);
        const uint32_t word = p[0] | uint32_t(p[1]) << 8;
        e.pixels.push_back({point, {int(word >> 10 & 31), int(word >> 5 & 31), int(word & 31)}});
    }
    return e;
}

Expected expect_grey(const std::string& file, const Bytes& map_top_down, uint32_t width, uint32_t height)
{
    Expected e{file, width, height, "L", {}};
    for (const auto& point : probe_points(width, height))
        e.pixels.push_back({point, {map_top_down[point.second * width + point.first]}});
    return e;
}

// What Pillow makes of one file.
struct Reading {
    bool readable = false;
    std::string failure;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string mode;
    std::vector<std::vector<int>> pixels;
};

Reading parse_reading(const std::string& line)
{
    Reading r;
    std::istringstream in(line);
    std::string first;
    in >> first;
    if (first == "unreadable") {
        in >> r.failure;
        return r;
    }
    r.readable = true;
    r.width = uint32_t(std::stoul(first));
    in >> r.height >> r.mode;
    for (std::string values; in >> values;) {
        std::vector<int> channels;
        std::istringstream channel_in(values);
        for (std::string v; std::getline(channel_in, v, ',');)
            channels.push_back(std::stoi(v));
        r.pixels.push_back(channels);
    }
    return r;
}

class PillowReads : public e2e::ScratchTest {
protected:
    void SetUp() override
    {
        e2e::ScratchTest::SetUp();
        if (run_here(python, {"-c", "import PIL"}).status != 0)
            GTEST_SKIP() << "Pillow is missing: install the Debian package python3-pil";
    }

    // Converts the file with rorerar and reads every expected output with Pillow.
    std::vector<Reading> convert_and_read(const testkit::Hg3File& file, const std::vector<Expected>& expected)
    {
        write("pic.hg3", testkit::build_hg3(file));
        const e2e::Outcome conversion = run_here(RORERAR_PATH, {"pic.hg3"});
        EXPECT_EQ(conversion.status, 0) << conversion.err;

        std::string queries;
        for (const Expected& e : expected) {
            queries += e.file;
            for (const auto& pixel : e.pixels)
                queries += " " + std::to_string(pixel.first.first) + " " + std::to_string(pixel.first.second);
            queries += "\n";
        }
        write("queries.txt", Bytes(queries.begin(), queries.end()));
        const std::string script = reader_script;
        write("read.py", Bytes(script.begin(), script.end()));
        const e2e::Outcome reading = run_here(python, {"read.py", "queries.txt"});
        EXPECT_EQ(reading.status, 0) << reading.err;

        std::vector<Reading> readings;
        std::istringstream in(reading.out);
        for (std::string line; std::getline(in, line);)
            readings.push_back(parse_reading(line));
        EXPECT_EQ(readings.size(), expected.size()) << reading.out;
        readings.resize(expected.size());
        return readings;
    }
};

void expect_reading(const Reading& reading, const Expected& expected)
{
    SCOPED_TRACE(expected.file);
    ASSERT_TRUE(reading.readable) << reading.failure;
    EXPECT_EQ(reading.width, expected.width);
    EXPECT_EQ(reading.height, expected.height);
    EXPECT_EQ(reading.mode, expected.mode);
    ASSERT_EQ(reading.pixels.size(), expected.pixels.size());
    for (size_t i = 0; i < expected.pixels.size(); ++i)
        EXPECT_EQ(reading.pixels[i], expected.pixels[i].second)
            << "at " << expected.pixels[i].first.first << ", " << expected.pixels[i].first.second;
}

TEST_F(PillowReads, ColourPicturesAndAlphaMapsAsDrawn)
{
    const Picture odd_width = testkit::draw_picture(7, 4, 3, 11); // rows of 21 bytes, padded in the file
    const Picture with_alpha = testkit::draw_picture(9, 6, 4, 12);
    Bytes map(odd_width.width * odd_width.height);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = uint8_t(i * 37 + 5);

    testkit::Frame frame_0 = testkit::frame_for(odd_width);
    frame_0.tags.push_back(testkit::alpha_tag(map));
    const std::vector<Expected> expected = {
        expect_colour("pic.bmp", odd_width),
        expect_grey("pic+001.bmp", map, odd_width.width, odd_width.height),
        expect_colour("pic+001+000.bmp", with_alpha), // the alpha byte is not shown in RGB
    };
    const std::vector<Reading> readings =
        convert_and_read({false, {frame_0, testkit::frame_for(with_alpha)}}, expected);
    for (size_t i = 0; i < expected.size(); ++i)
        expect_reading(readings[i], expected[i]);
}

TEST_F(PillowReads, SixteenBitPictureAsDrawn)
{
    const Picture picture = testkit::draw_picture(5, 4, 2, 13);
    const Expected expected = expect_555("pic.bmp", picture);
    Reading reading = convert_and_read({false, {testkit::frame_for(picture)}}, {expected})[0];
    if (!reading.readable)
        GTEST_SKIP() << "this Pillow does not read 16-bit BMP files: " << reading.failure;

    // Pillow widens the 5-bit channels to 8 bits; narrow them back.
    for (std::vector<int>& channels : reading.pixels)
        for (int& value : channels)
            value = (value * 31 + 127) / 255;
    expect_reading(reading, expected);
}

} // namespace
