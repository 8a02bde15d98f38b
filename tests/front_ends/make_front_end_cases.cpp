// Writes the table of containers that every front end must show alike:
//
//   make_front_end_cases <folder>
//
// pictures of every depth (odd widths, so that rows are padded), a 4-byte picture whose fourth bytes are all 0,
// an alpha map, placements inside, across and outside the canvas, two
// frames, and both forms of HG-2; made by the tests' own encoder.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/encoder.h"

namespace {

using testkit::Bytes;

Bytes one_frame(const testkit::Picture& picture, uint32_t offset_x, uint32_t offset_y, uint32_t canvas_width,
                uint32_t canvas_height)
{
    return testkit::build_hg3(
        {false, {testkit::frame_for(picture, offset_x, offset_y, canvas_width, canvas_height)}});
}

void write(const std::filesystem::path& path, const Bytes& bytes)
{
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        throw std::runtime_error("could not write " + path.string());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_front_end_cases <folder>\n");
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        for (uint32_t bytes_per_pixel = 1; bytes_per_pixel <= 4; ++bytes_per_pixel)
            write(folder / ("depth" + std::to_string(bytes_per_pixel) + ".hg3"),
                  one_frame(testkit::draw_picture(7, 4, bytes_per_pixel, bytes_per_pixel), 3, 2, 14, 9));

        testkit::Picture no_alpha = testkit::draw_picture(6, 4, 4, 9);
        for (size_t i = 3; i < no_alpha.pixels.size(); i += 4)
            no_alpha.pixels[i] = 0;
        write(folder / "fourth-bytes-zero.hg3", one_frame(no_alpha, 1, 1, 8, 6));

        testkit::Frame with_map = testkit::frame_for(testkit::draw_picture(5, 3, 4, 11), 2, 1, 9, 6);
        Bytes map(5 * 3);
        for (size_t i = 0; i < map.size(); ++i)
            map[i] = uint8_t(i * 37);
        with_map.tags.push_back(testkit::alpha_tag(map));
        write(folder / "alpha-map.hg3", testkit::build_hg3({false, {with_map}}));

        // Across the right and bottom edges, across the left one (offset -2)
        // and wholly outside.
        write(folder / "clipped.hg3", one_frame(testkit::draw_picture(6, 4, 3, 12), 5, 4, 8, 6));
        write(folder / "left-edge.hg3", one_frame(testkit::draw_picture(6, 5, 4, 13), uint32_t(-2), 1, 8, 6));
        write(folder / "off-canvas.hg3", one_frame(testkit::draw_picture(4, 3, 2, 14), 20, 20, 8, 6));

        write(folder / "two-frames.hg3",
              testkit::build_hg3({false,
                                  {testkit::frame_for(testkit::draw_picture(4, 4, 3, 15), 0, 0, 6, 6),
                                   testkit::frame_for(testkit::draw_picture(3, 2, 2, 16), 1, 2, 6, 6)}}));

        for (const bool short_form : {false, true}) {
            testkit::Hg2File hg2 = testkit::hg2_for(testkit::draw_picture(5, 4, 4, 17), short_form);
            hg2.offset_x = 2;
            hg2.offset_y = 3;
            hg2.canvas_width = 10;
            hg2.canvas_height = 8;
            write(folder / (short_form ? "short-form.hg2" : "long-form.hg2"), testkit::build_hg2(hg2));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_front_end_cases: %s\n", error.what());
        return 1;
    }
    return 0;
}
