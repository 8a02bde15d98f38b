// Writes the seed corpus of every fuzz target, made by the test encoder:
// a valid input of each bit depth and code path, a few KiB each.
//
//   kit_fuzz_seeds <directory>   writes <directory>/<target>/<seed>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/encoder.h"

using testkit::Bytes;

namespace {

struct Seed {
    std::string name;
    Bytes bytes;
};

void put_le16(Bytes& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

Bytes alpha_map(uint32_t width, uint32_t height)
{
    Bytes map(size_t(width) * height);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = uint8_t(i % width < width / 4 ? 0 : i * 7);
    return map;
}

std::vector<Seed> container_seeds()
{
    std::vector<Seed> seeds;
    // One frame with one picture of each depth; 13 pixels wide, so that
    // rows of 1 and 3 bytes per pixel need padding in the BMP file.
    for (uint32_t depth = 1; depth <= 4; ++depth) {
        const testkit::Picture picture = testkit::draw_picture(13, 8, depth, depth);
        seeds.push_back(
            {"hg3_depth" + std::to_string(8 * depth), testkit::build_hg3({false, {testkit::frame_for(picture)}})});
    }
    // Three numbered frames with offsets and every tag kind; the second is
    // larger than its canvas and placed partly outside it.
    {
        testkit::Hg3File file;
        file.numbered = true;
        const testkit::Picture first = testkit::draw_picture(12, 8, 4, 7);
        testkit::Frame frame = testkit::frame_for(first, 3, 2);
        frame.tags.push_back(testkit::alpha_tag(alpha_map(12, 8)));
        frame.tags.push_back(testkit::blob_tag(testkit::sample_jpeg()));
        frame.tags.push_back(testkit::blob_tag(testkit::sample_png(), "png"));
        frame.tags.push_back(testkit::blob_tag(Bytes{'n', 'o', 't', 'h', 'i', 'n', 'g'}, "misc"));
        file.frames.push_back(frame);
        const testkit::Picture second = testkit::draw_picture(10, 6, 3, 8);
        file.frames.push_back(testkit::frame_for(second, uint32_t(-2), 1, 8, 5));
        const testkit::Picture third = testkit::draw_picture(5, 4, 1, 9);
        testkit::Frame last = testkit::frame_for(third);
        last.tags.push_back(testkit::alpha_tag(alpha_map(5, 4)));
        file.frames.push_back(last);
        seeds.push_back({"hg3_frames", testkit::build_hg3(file)});
    }
    // Bytes past the last row, kept through to the BMP file.
    {
        const testkit::Picture picture = testkit::draw_picture(6, 5, 2, 3);
        testkit::Frame frame = testkit::frame_for(picture);
        frame.tags[0] = testkit::picture_tag(testkit::encode_picture(picture, Bytes{1, 2, 3, 0, 0, 0, 4, 5}));
        seeds.push_back({"hg3_surplus", testkit::build_hg3({false, {frame}})});
    }
    for (const bool short_form : {false, true}) {
        testkit::Hg2File file = testkit::hg2_for(testkit::draw_picture(11, 4, 3, 5), short_form);
        file.offset_x = 4;
        file.offset_y = 2;
        file.canvas_width = 16;
        file.canvas_height = 8;
        seeds.push_back({short_form ? "hg2_short" : "hg2_long", testkit::build_hg2(file)});
    }
    return seeds;
}

std::vector<Seed> archive_seeds()
{
    testkit::ZtEntry empty = testkit::zt_entry("empty.txt", {});
    empty.packed.clear(); // an entry without data
    const Bytes text = {'s', 'o', 'u', 'n', 'd', ' ', 'o', 'f', ' ', 'r', 'a', 'i', 'n'};
    return {
        {"zt_one", testkit::build_zt({testkit::zt_entry("title.ogg", text)})},
        {"zt_entries", testkit::build_zt({testkit::zt_entry("bgm/title.ogg", text), empty,
                                          testkit::zt_entry("se\\click.wav", testkit::draw_picture(16, 8, 2, 1).pixels),
                                          testkit::zt_entry(std::string(200, 'n'), text)})},
    };
}

std::vector<Seed> stage_seeds()
{
    std::vector<Seed> seeds;
    for (uint32_t depth = 1; depth <= 4; ++depth) {
        const testkit::Picture picture = testkit::draw_picture(8, 6, depth, 10 + depth);
        const testkit::Streams streams = testkit::encode_zero_runs(
            testkit::encode_planes(picture.pixels, picture.width, picture.height, depth));
        Bytes seed = {uint8_t(depth - 1)};
        put_le16(seed, picture.width);
        put_le16(seed, picture.height);
        put_le16(seed, uint32_t(streams.control.size()));
        seed.insert(seed.end(), streams.control.begin(), streams.control.end());
        seed.insert(seed.end(), streams.data.begin(), streams.data.end());
        seeds.push_back({"streams_depth" + std::to_string(8 * depth), seed});
    }
    return seeds;
}

// Program byte, input path and the input, as the output-name target reads them.
std::vector<Seed> name_seeds(const std::vector<Seed>& containers, const std::vector<Seed>& archives)
{
    std::vector<Seed> seeds;
    auto add = [&](const std::string& name, uint8_t program, const std::string& path, const Bytes& input) {
        Bytes seed = {program, uint8_t(path.size())};
        seed.insert(seed.end(), path.begin(), path.end());
        seed.insert(seed.end(), input.begin(), input.end());
        seeds.push_back({name, seed});
    };
    add("names_hg3_1_04", 0, "in/dir.x/pic.hg3", containers[4].bytes);
    add("names_hg3_1_03", 1, "..hg3", containers[4].bytes);
    add("names_hg2", 0, "in\\pic", containers[6].bytes);
    add("names_zt", 2, "in/pack.zt", archives[1].bytes);
    return seeds;
}

// Option byte and input, as the library's target reads them: the containers
// in both editions, on the canvas and under the item limit; the archives.
std::vector<Seed> library_seeds(const std::vector<Seed>& containers, const std::vector<Seed>& archives)
{
    std::vector<Seed> seeds;
    auto add = [&](uint8_t options, const std::string& suffix, const Seed& input) {
        Bytes seed = {options};
        seed.insert(seed.end(), input.bytes.begin(), input.bytes.end());
        seeds.push_back({input.name + suffix, seed});
    };
    for (const Seed& container : containers)
        add(0, "", container);
    add(1, "_1_03", containers[4]);
    add(2, "_canvas", containers[4]);
    add(4, "_four_items", containers[4]);
    for (const Seed& archive : archives)
        add(0x80, "", archive);
    return seeds;
}

// Rows for the PNG writer (fuzz_png_writer.cpp): width - 1, height - 1,
// bytes per pixel - 1, the flag that clears the fourth bytes, then pixel
// bytes; one of each depth, wide enough for whole vector steps.
std::vector<Seed> png_writer_seeds()
{
    std::vector<Seed> seeds;
    for (uint32_t depth = 1; depth <= 4; ++depth) {
        const testkit::Picture picture = testkit::draw_picture(37, 9, depth, depth);
        Bytes bytes = {36, 8, uint8_t(depth - 1), 0};
        bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
        seeds.push_back({"png_depth" + std::to_string(depth * 8), bytes});
    }
    Bytes cleared = seeds.back().bytes;
    cleared[3] = 1;
    seeds.push_back({"png_no_alpha", cleared});
    return seeds;
}

bool write_seeds(const std::string& directory, const std::vector<Seed>& seeds)
{
    mkdir(directory.c_str(), 0755);
    for (const Seed& seed : seeds) {
        const std::string path = directory + "/" + seed.name;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), file) != seed.bytes.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "Could not write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    mkdir(root.c_str(), 0755);
    const std::vector<Seed> containers = container_seeds();
    const std::vector<Seed> archives = archive_seeds();
    const bool written = write_seeds(root + "/rorerar", containers) && write_seeds(root + "/zadero", archives) &&
                         write_seeds(root + "/decode_stages", stage_seeds()) &&
                         write_seeds(root + "/output_names", name_seeds(containers, archives)) &&
                         write_seeds(root + "/library", library_seeds(containers, archives)) &&
                         write_seeds(root + "/png_writer", png_writer_seeds());
    return written ? 0 : 1;
}
