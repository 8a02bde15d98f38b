// Writes the inputs of the browser tests into a folder:
//
//   make_web_fixtures <folder>
//
// made by the kit's test encoder: pictures of every depth, odd widths,
// placements inside, across and outside their canvas, alpha maps, embedded
// files, both forms of HG-2, and a ZT archive with an entry of every kind;
// the table of containers that every front end shows alike; and the
// hand-made inputs of tests/golden, written byte by byte.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/golden/hand_made.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/encoder.h"
#include "tests/support/front_end_cases.h"

namespace {

using testkit::Bytes;

Bytes opaque_alpha_bytes(const testkit::Picture& picture)
{
    // Every fourth byte 0: a 4-byte picture without alpha, shown opaque.
    testkit::Picture flat = picture;
    for (size_t i = 3; i < flat.pixels.size(); i += 4)
        flat.pixels[i] = 0;
    testkit::Hg3File file;
    file.frames.push_back(testkit::frame_for(flat, 3, 2, flat.width + 6, flat.height + 4));
    return testkit::build_hg3(file);
}

Bytes alpha_map(uint32_t width, uint32_t height)
{
    Bytes map(size_t(width) * height);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = uint8_t(i * 37 + i / width);
    return map;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_web_fixtures <folder>\n");
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        const auto write = [&](const std::string& name, const Bytes& bytes) {
            testkit::write_file((folder / name).string(), bytes);
        };

        // The table that every front end shows alike.
        testkit::write_front_end_cases(folder);

        // Every depth, at odd widths, placed inside, across the edges of
        // and outside its canvas (edition 1.03 clips it).
        struct Placed {
            const char* name;
            uint32_t bytes_per_pixel;
            int32_t x, y;
            uint32_t canvas_width, canvas_height;
        };
        const Placed placed[] = {
            {"depth8", 1, 4, 3, 40, 30},    {"depth16", 2, 0, 0, 0, 0},       {"depth24", 3, 5, 1, 33, 20},
            {"depth32", 4, 2, 2, 40, 26},   {"across_left_top", 4, -7, -5, 30, 20},
            {"across_right_bottom", 3, 20, 12, 30, 20}, {"outside", 2, 50, 3, 30, 20},
        };
        uint32_t seed = 1;
        for (const Placed& p : placed) {
            const testkit::Picture picture = testkit::draw_picture(23 + seed, 16 + 4 * (seed % 3), p.bytes_per_pixel, seed);
            testkit::Hg3File file;
            file.frames.push_back(testkit::frame_for(picture, uint32_t(p.x), uint32_t(p.y), p.canvas_width,
                                                     p.canvas_height));
            write(std::string(p.name) + ".hg3", testkit::build_hg3(file));
            ++seed;
        }
        write("alpha_zero.hg3", opaque_alpha_bytes(testkit::draw_picture(19, 11, 4, 9)));

        // A frame of no pixels: its picture and alpha map are read and
        // checked, and their files hold no rows.
        {
            // T holds 4 bytes past the rows, as a sequence is never empty.
            const testkit::Picture empty = testkit::draw_picture(0, 6, 4, 41);
            testkit::Hg3File file;
            testkit::Frame frame;
            frame.width = 0;
            frame.height = 6;
            frame.offset_x = frame.offset_y = 2;
            frame.canvas_width = frame.canvas_height = 10;
            frame.tags.push_back(testkit::picture_tag(testkit::encode_picture(empty, {1, 2, 3, 4})));
            frame.tags.push_back(testkit::alpha_tag({}));
            file.frames.push_back(frame);
            write("no_pixels.hg3", testkit::build_hg3(file));
        }

        // Bytes after the end of both zlib streams, inside their packed
        // sizes, which inflation does not read; a cut stream, which fails.
        {
            const testkit::Picture picture = testkit::draw_picture(21, 8, 3, 31);
            testkit::EncodedBlock block = testkit::encode_picture(picture);
            for (const uint8_t junk : {0x00, 0x5A, 0xFF}) {
                block.packed_data.push_back(junk);
                block.packed_control.push_back(junk);
            }
            testkit::Hg3File file;
            testkit::Frame frame = testkit::frame_for(picture);
            frame.tags = {testkit::picture_tag(block)};
            testkit::EncodedBlock cut = testkit::encode_picture(picture);
            cut.packed_data.resize(cut.packed_data.size() / 2);
            frame.tags.push_back(testkit::picture_tag(cut, "img0001"));
            file.frames.push_back(frame);
            write("trailing_bytes.hg3", testkit::build_hg3(file));
        }

        // Frames with alpha maps, embedded files and several pictures; the
        // header asks for numbered names.
        {
            testkit::Hg3File file;
            file.numbered = true;
            const testkit::Picture a = testkit::draw_picture(31, 9, 4, 11);
            testkit::Frame first = testkit::frame_for(a, 6, 4, 48, 20);
            first.tags.push_back(testkit::alpha_tag(alpha_map(a.width, a.height)));
            first.tags.push_back(testkit::blob_tag(testkit::sample_png()));
            first.tags.push_back(testkit::blob_tag(testkit::sample_jpeg(), "img_jpg"));
            first.tags.push_back(testkit::blob_tag(testkit::text("not a known type"), "note"));
            file.frames.push_back(first);
            const testkit::Picture b = testkit::draw_picture(13, 20, 3, 12);
            testkit::Frame second = testkit::frame_for(b);
            second.tags.push_back(testkit::picture_tag(testkit::encode_picture(testkit::draw_picture(13, 20, 3, 13)),
                                                       "img0001"));
            file.frames.push_back(second);
            write("many_frames.hg3", testkit::build_hg3(file));
        }

        // HG-2, both header forms.
        {
            testkit::Hg2File long_form = testkit::hg2_for(testkit::draw_picture(27, 14, 4, 21));
            long_form.offset_x = 100;
            long_form.offset_y = 20;
            long_form.canvas_width = 140;
            long_form.canvas_height = 40;
            write("encoded_long_form.hg2", testkit::build_hg2(long_form));
            write("encoded_short_form.hg2", testkit::build_hg2(testkit::hg2_for(testkit::draw_picture(9, 30, 2, 22), true)));
        }

        // A ZT archive: entries with names that need care, one without data.
        {
            std::vector<testkit::ZtEntry> entries;
            entries.push_back(testkit::zt_entry("title.png", testkit::sample_png()));
            entries.push_back(testkit::zt_entry("voice/line 01.txt", testkit::text("first line\n")));
            entries.push_back(testkit::zt_entry("bgm\\loop.bin", testkit::pattern_bytes(70000, 3)));
            testkit::ZtEntry empty = testkit::zt_entry("empty.txt", {});
            empty.packed.clear();
            entries.push_back(empty);
            entries.push_back(testkit::zt_entry("last.txt", testkit::text("last")));
            write("entries.zt", testkit::build_zt(entries));
        }

        for (const golden::HandMadeInput& input : golden::hand_made_inputs()) {
            if (std::filesystem::exists(folder / input.name))
                throw std::runtime_error("two inputs are called " + input.name);
            write(input.name, input.bytes);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_web_fixtures: %s\n", error.what());
        return 1;
    }
    return 0;
}
