/*
 * Builds HG-2 files in memory, converts them and checks what the sink and the reporter recorded:
 * the result, the output paths in order and the BMP contents. An input starts as a drawn picture
 * wrapped by hg2_for; offsets and canvas are changed on that struct before build_hg2 turns it into
 * bytes. The last test adds an HG-3 file to show that the first four bytes pick the container.
 * Paths are checked with ASSERT_EQ where a lookup follows, because at() throws on a missing path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/converter/converter_testing.h"

namespace {

using convtest::Bytes;
using convtest::Picture;
using Paths = std::vector<std::string>;

struct HeaderFormCase {
    uint32_t form_word;
    bool streams_at_80;
};

// Only the word 32 marks the short form, whose streams begin at offset 80.
const HeaderFormCase header_form_cases[] = {{32, true}, {0, false}, {40, false}, {88, false}, {33, false}};

TEST(Hg2, HeaderFormWordDecidesWhereTheStreamsBegin)
{
    const Picture picture = testkit::draw_picture(7, 5, 4, 1);
    for (const HeaderFormCase& c : header_form_cases) {
        SCOPED_TRACE(c.form_word);
        Bytes input = testkit::build_hg2(testkit::hg2_for(picture, c.streams_at_80));
        // Overwritten after building, so the word can take values such as 33 or 88 while
        // streams_at_80 alone decides where the builder puts the streams. A converter that took
        // the wrong form for the word would decode from the wrong offset.
        testkit::set_le32(input, 8, c.form_word);
        const testkit::ConvertRun run = testkit::convert_bytes(input, kit::Edition::v1_04, "dir/ev01");
        EXPECT_EQ(run.result, kit::ConvertResult::clean) << convtest::describe_problems(run.reporter.problems);
        ASSERT_EQ(run.sink.order, Paths{"dir/ev01.bmp"});
        EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at("dir/ev01.bmp"), picture));
    }
}

struct Hg2NameCase {
    kit::Edition edition;
    uint32_t offset_x, offset_y;
    const char* path;
};

const Hg2NameCase hg2_name_cases[] = {
    {kit::Edition::v1_04, 100, 20, "dir/ev01+x100y20.bmp"},
    {kit::Edition::v1_03, 100, 20, "dir/ev01.bmp"},
    {kit::Edition::v1_04, 0, 0, "dir/ev01.bmp"},
    {kit::Edition::v1_03, 0, 0, "dir/ev01.bmp"},
};

TEST(Hg2, PictureIsNamedByThePrefixAndIn104ByItsPlacement)
{
    const Picture picture = testkit::draw_picture(6, 4, 3, 2);
    for (const Hg2NameCase& c : hg2_name_cases) {
        SCOPED_TRACE(c.path);
        testkit::Hg2File file = testkit::hg2_for(picture);
        file.offset_x = c.offset_x;
        file.offset_y = c.offset_y;
        // The canvas grows with the offsets so the picture ends exactly in its bottom right
        // corner: 6 + 100 is 106 wide, 4 + 20 is 24 high. With zero offsets it is the picture's
        // own size.
        file.canvas_width = picture.width + c.offset_x;
        file.canvas_height = picture.height + c.offset_y;
        const testkit::ConvertRun run = testkit::convert_bytes(testkit::build_hg2(file), c.edition, "dir/ev01");
        EXPECT_EQ(run.result, kit::ConvertResult::clean);
        EXPECT_EQ(run.sink.order, Paths{c.path});
    }
}

TEST(Hg2, Edition104WritesTheBarePictureAnd103ItsCanvas)
{
    // 6 by 4 pixels, 3 bytes each, at 100, 20 on a 120 by 30 canvas.
    const Picture picture = testkit::draw_picture(6, 4, 3, 3);
    testkit::Hg2File file = testkit::hg2_for(picture, true);
    file.offset_x = 100;
    file.offset_y = 20;
    file.canvas_width = 120;
    file.canvas_height = 30;
    const Bytes input = testkit::build_hg2(file);

    const testkit::ConvertRun bare = testkit::convert_bytes(input, kit::Edition::v1_04, "dir/ev01");
    ASSERT_EQ(bare.sink.order, Paths{"dir/ev01+x100y20.bmp"});
    EXPECT_TRUE(convtest::bmp_shows(bare.sink.files.at("dir/ev01+x100y20.bmp"), picture));

    // The same bytes now give a 120 by 30 BMP, zero except for columns 100 to 105 of rows 20 to
    // 23, counted from the top. The offsets have moved from the file name into the pixels.
    const testkit::ConvertRun placed = testkit::convert_bytes(input, kit::Edition::v1_03, "dir/ev01");
    ASSERT_EQ(placed.sink.order, Paths{"dir/ev01.bmp"});
    EXPECT_TRUE(convtest::bmp_shows(placed.sink.files.at("dir/ev01.bmp"),
                                    convtest::compose_on_canvas(picture, 120, 30, 100, 20)));
}

TEST(Dispatch, MagicAloneSelectsTheContainer)
{
    const Picture picture = testkit::draw_picture(4, 2, 4, 4);
    testkit::Hg3File hg3;
    hg3.frames.push_back(testkit::frame_for(picture));
    const Bytes hg3_input = testkit::build_hg3(hg3);
    const Bytes hg2_input = testkit::build_hg2(testkit::hg2_for(picture));
    for (const Bytes& input : {hg3_input, hg2_input}) {
        const testkit::ConvertRun run = testkit::convert_bytes(input, kit::Edition::v1_04);
        EXPECT_EQ(run.result, kit::ConvertResult::clean);
        ASSERT_EQ(run.sink.order, Paths{"dir/pic.bmp"});
        EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at("dir/pic.bmp"), picture));
    }

    // The rest of a good HG-3 file behind another magic is not taken for one.
    auto with_magic = [&](const char* magic) {
        Bytes input = hg3_input;
        // Exactly four bytes are copied, not a C string, so the zero in "HG-\0" replaces the digit
        // like any other character.
        std::copy(magic, magic + 4, input.begin());
        return input;
    };
    // Covers a change of case, another digit, a zero byte, a magic shifted by one byte, and inputs
    // too short to hold four bytes, down to none.
    const Bytes rejected[] = {with_magic("hg-3"), with_magic("HG-4"), with_magic("HG-\0"), with_magic(" HG-"),
                              Bytes{}, Bytes{'H', 'G', '-'}, Bytes{'H', 'G'}};
    for (const Bytes& input : rejected) {
        SCOPED_TRACE(std::string(input.begin(), input.end()).substr(0, 4));
        const testkit::ConvertRun run = testkit::convert_bytes(input, kit::Edition::v1_04);
        // Another kind of file is its own result, not a problem to report. A good magic with no
        // usable frame ends as clean instead, as hg3_walk_test.cpp checks.
        EXPECT_EQ(run.result, kit::ConvertResult::not_a_container);
        EXPECT_TRUE(run.sink.order.empty());
        EXPECT_TRUE(run.reporter.problems.empty());
    }
}

} // namespace
