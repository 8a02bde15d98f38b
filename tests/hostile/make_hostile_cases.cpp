// Writes the committed damaged inputs of tests/hostile/cases, one small file
// for each class of damage, made by the test encoder from valid files:
//
//   make_hostile_cases <directory>
//
// tests/hostile/damaged_cases_test.cpp says what each must give, and
// generated_cases_test.cpp that the committed files are what this writes.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/encoder.h"

using testkit::Bytes;

namespace {

// Offsets in a one-frame HG-3 file from build_hg3 whose first tag is an
// encoded picture.
constexpr size_t stdinfo_content = 36;
constexpr size_t first_tag = 76;
constexpr size_t first_tag_content = 92;
constexpr size_t data_packed_size = first_tag_content + 8;
constexpr size_t data_size = data_packed_size + 4;
constexpr size_t control_size = data_packed_size + 12;
constexpr size_t stream_1 = first_tag_content + 24;

struct Case {
    std::string name;
    Bytes bytes;
};

testkit::Picture small_picture(uint32_t bytes_per_pixel = 4)
{
    return testkit::draw_picture(8, 4, bytes_per_pixel, 3);
}

Bytes hg3_of(const std::vector<testkit::Frame>& frames)
{
    return testkit::build_hg3({false, frames});
}

Bytes one_picture() { return hg3_of({testkit::frame_for(small_picture())}); }

Bytes cut(Bytes bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}

// A 2 by 2 picture of one byte per pixel whose streams, before packing, are
// the given ones.
Bytes with_streams(const Bytes& data, const testkit::BitWriter& control)
{
    testkit::Frame frame;
    frame.width = frame.height = frame.canvas_width = frame.canvas_height = 2;
    frame.bit_depth = 8;
    frame.tags.push_back(testkit::picture_tag(testkit::pack_streams({data, control.bytes()})));
    return hg3_of({frame});
}

Bytes alpha_map(size_t size)
{
    Bytes map(size);
    for (size_t i = 0; i < size; ++i)
        map[i] = uint8_t(i * 37);
    return map;
}

std::vector<Case> hg3_cases()
{
    std::vector<Case> cases;
    const Bytes valid = one_picture();
    cases.push_back({"leading_block_short.hg3", cut(valid, 10)});
    cases.push_back({"stdinfo_short.hg3", cut(valid, stdinfo_content + 20)});
    cases.push_back({"tag_header_short.hg3", cut(valid, first_tag + 9)});
    cases.push_back({"image_header_short.hg3", cut(valid, first_tag_content + 12)});
    {
        Bytes bytes = valid;
        testkit::set_le32(bytes, data_packed_size, 0x7FFFFFFF);
        cases.push_back({"stream_past_end.hg3", bytes});
    }
    {
        Bytes bytes = valid;
        bytes.at(stream_1) ^= 1; // the zlib header's check fails
        cases.push_back({"stream_damaged.hg3", bytes});
    }
    {
        Bytes bytes = valid;
        testkit::set_le32(bytes, data_size, 3);
        cases.push_back({"stream_exceeds_declared_size.hg3", bytes});
    }
    {
        Bytes bytes = valid;
        testkit::set_le32(bytes, control_size, 1);
        cases.push_back({"control_exceeds_declared_size.hg3", bytes});
    }
    // Each control stream starts with a copy run; the first has T = 4 and
    // then no run at all.
    cases.push_back({"control_stream_exhausted.hg3", with_streams({1, 2, 3, 4}, testkit::control_stream(1, {4}))});
    cases.push_back(
        {"gamma_code_too_long.hg3", with_streams({1, 2, 3, 4}, testkit::control_stream(1, {4}).too_long_gamma())});
    cases.push_back(
        {"run_passes_expanded_length.hg3", with_streams({1, 2, 3, 4, 5}, testkit::control_stream(1, {4, 5}))});
    cases.push_back({"data_stream_exhausted.hg3", with_streams({1, 2}, testkit::control_stream(1, {4, 4}))});
    // 2 bytes for 2 rows of 2.
    cases.push_back({"expanded_shorter_than_rows.hg3", with_streams({1, 2}, testkit::control_stream(1, {2, 2}))});
    {
        Bytes bytes = valid;
        // 40 bits: 5 bytes per pixel (the depth counts whole bytes, so 12
        // bits would be 1 byte).
        testkit::set_le32(bytes, stdinfo_content + 8, 40);
        cases.push_back({"bit_depth_40.hg3", bytes});
    }
    {
        // 65536 by 65536 pixels of 4 bytes: 16 GiB of rows.
        Bytes bytes = valid;
        testkit::set_le32(bytes, stdinfo_content, 0x10000);
        testkit::set_le32(bytes, stdinfo_content + 4, 0x10000);
        cases.push_back({"picture_size_overflows.hg3", bytes});
    }
    {
        // A canvas of 2^31 by 2^31 pixels of 4 bytes, whose padded rows
        // multiply to exactly 2^64.
        Bytes bytes = valid;
        testkit::set_le32(bytes, stdinfo_content + 20, 0x80000000);
        testkit::set_le32(bytes, stdinfo_content + 24, 0x80000000);
        cases.push_back({"canvas_size_wraps.hg3", bytes});
    }
    {
        // A picture, then an alpha map one byte short of width times height.
        testkit::Frame frame = testkit::frame_for(small_picture());
        frame.tags.push_back(testkit::alpha_tag(alpha_map(8 * 4 - 1)));
        cases.push_back({"alpha_map_too_short.hg3", hg3_of({frame})});
    }
    {
        testkit::Frame frame = testkit::frame_for(small_picture());
        testkit::Tag alpha = testkit::alpha_tag(alpha_map(8 * 4));
        alpha.content.at(8) ^= 1;
        frame.tags.push_back(alpha);
        cases.push_back({"alpha_map_damaged.hg3", hg3_of({frame})});
    }
    {
        // An embedded JPEG whose length passes the end of the file.
        testkit::Frame frame = testkit::frame_for(small_picture());
        frame.tags.push_back(testkit::blob_tag(testkit::sample_jpeg()));
        Bytes bytes = hg3_of({frame});
        cases.push_back({"embedded_file_past_end.hg3", cut(bytes, bytes.size() - 5)});
    }
    {
        // The second frame's stdinfo is cut short; the first converts.
        const std::vector<testkit::Frame> frames = {testkit::frame_for(small_picture()),
                                                    testkit::frame_for(small_picture(3))};
        const size_t first_frame_end = hg3_of({frames[0]}).size();
        cases.push_back({"second_frame_short.hg3", cut(hg3_of(frames), first_frame_end + 8 + 16 + 10)});
    }
    {
        // Tag 0 does not inflate; the walk goes on to tag 1.
        testkit::Frame frame = testkit::frame_for(small_picture());
        frame.tags.push_back(testkit::picture_tag(testkit::encode_picture(small_picture())));
        Bytes bytes = hg3_of({frame});
        bytes.at(stream_1) ^= 1;
        cases.push_back({"damaged_tag_then_valid_tag.hg3", bytes});
    }
    {
        // Zero pixels wide and 1179011410 rows high: rows of no bytes, which
        // once took a minute to walk through one by one.
        testkit::Frame frame = testkit::frame_for(small_picture(1));
        frame.width = 0;
        frame.height = 0x46464952;
        frame.canvas_width = 0;
        frame.tags.push_back(testkit::alpha_tag({}));
        cases.push_back({"zero_width_tall_picture.hg3", hg3_of({frame})});
    }
    return cases;
}

std::vector<Case> hg2_cases()
{
    const Bytes valid = testkit::build_hg2(testkit::hg2_for(small_picture(3)));
    Bytes damaged = valid;
    damaged.at(88) ^= 1;
    return {
        {"hg2_header_short.hg2", cut(valid, 40)},
        {"hg2_stream_past_end.hg2", cut(valid, valid.size() - 3)},
        {"hg2_stream_damaged.hg2", damaged},
    };
}

std::vector<Case> zt_cases()
{
    const Bytes text = {'r', 'a', 'i', 'n', ' ', 'o', 'n', ' ', 't', 'i', 'n'};
    const testkit::ZtEntry good = testkit::zt_entry("title.ogg", text);
    testkit::ZtEntry damaged = testkit::zt_entry("click.wav", text);
    damaged.packed.at(0) ^= 1;
    testkit::ZtEntry understated = testkit::zt_entry("voice.ogg", text);
    understated.unpacked_size = uint32_t(text.size() - 1);
    const Bytes past_end = testkit::build_zt({good, testkit::zt_entry("bgm.ogg", text)});
    return {
        {"zt_entry_past_end.zt", cut(past_end, past_end.size() - 4)},
        {"zt_entry_damaged.zt", testkit::build_zt({damaged, good})},
        {"zt_entry_exceeds_declared_size.zt", testkit::build_zt({understated, good})},
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    std::vector<Case> cases = hg3_cases();
    for (std::vector<Case> more : {hg2_cases(), zt_cases()})
        cases.insert(cases.end(), more.begin(), more.end());
    for (const Case& c : cases) {
        const std::string path = std::string(argv[1]) + "/" + c.name;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(c.bytes.data(), 1, c.bytes.size(), file) != c.bytes.size() || std::fclose(file) != 0) {
            std::fprintf(stderr, "Could not write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
