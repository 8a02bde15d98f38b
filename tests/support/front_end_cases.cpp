/*
 * Draws small deterministic pictures, wraps them in HG-3 or HG-2 containers and writes each to its
 * own file in one folder. Single-frame cases go through one_frame, while the alpha-map, two-frame
 * and HG-2 cases build their structures by hand. Seeds are fixed, so repeated runs draw the same
 * pictures. A failed write throws, leaving the files written before it in place.
 */
#include "tests/support/front_end_cases.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "tests/support/encoder.h"

namespace testkit {

namespace {

Bytes one_frame(const Picture& picture, uint32_t offset_x, uint32_t offset_y, uint32_t canvas_width,
                uint32_t canvas_height)
{
    return build_hg3({false, {frame_for(picture, offset_x, offset_y, canvas_width, canvas_height)}});
}

void write(const std::filesystem::path& path, const Bytes& bytes)
{
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    // The result of fclose counts too, since buffered bytes may reach the disk only then.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        throw std::runtime_error("could not write " + path.string());
}

} // namespace

void write_front_end_cases(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    // The depth doubles as the seed; 7 by 4 at (3, 2) ends at column 10 and row 6, inside the 14
    // by 9 canvas.
    for (uint32_t bytes_per_pixel = 1; bytes_per_pixel <= 4; ++bytes_per_pixel)
        write(folder / ("depth" + std::to_string(bytes_per_pixel) + ".hg3"),
              one_frame(draw_picture(7, 4, bytes_per_pixel, bytes_per_pixel), 3, 2, 14, 9));

    Picture no_alpha = draw_picture(6, 4, 4, 9);
    for (size_t i = 3; i < no_alpha.pixels.size(); i += 4)
        no_alpha.pixels[i] = 0;
    write(folder / "fourth-bytes-zero.hg3", one_frame(no_alpha, 1, 1, 8, 6));

    Frame with_map = frame_for(draw_picture(5, 3, 4, 11), 2, 1, 9, 6);
    Bytes map(5 * 3);
    // Values wrap at 256: entry 6 is 222, entry 7 is 259 - 256 = 3.
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = uint8_t(i * 37);
    with_map.tags.push_back(alpha_tag(map));
    write(folder / "alpha-map.hg3", build_hg3({false, {with_map}}));

    // Across the right and bottom edges, across the left one (offset -2)
    // and wholly outside.
    write(folder / "clipped.hg3", one_frame(draw_picture(6, 4, 3, 12), 5, 4, 8, 6));
    // The offset field is unsigned, so -2 is stored as 4294967294.
    write(folder / "left-edge.hg3", one_frame(draw_picture(6, 5, 4, 13), uint32_t(-2), 1, 8, 6));
    write(folder / "off-canvas.hg3", one_frame(draw_picture(4, 3, 2, 14), 20, 20, 8, 6));

    write(folder / "two-frames.hg3",
          build_hg3({false,
                              {frame_for(draw_picture(4, 4, 3, 15), 0, 0, 6, 6),
                               frame_for(draw_picture(3, 2, 2, 16), 1, 2, 6, 6)}}));

    for (const bool short_form : {false, true}) {
        // Both forms use the same seed and placement, so they carry the same picture.
        Hg2File hg2 = hg2_for(draw_picture(5, 4, 4, 17), short_form);
        hg2.offset_x = 2;
        hg2.offset_y = 3;
        hg2.canvas_width = 10;
        hg2.canvas_height = 8;
        write(folder / (short_form ? "short-form.hg2" : "long-form.hg2"), build_hg2(hg2));
    }
}

} // namespace testkit
