/*
 * Checks how the converter walks an HG-3 file's frames and tags: which tags become outputs, what
 * each output is called and what it holds. Tests assemble Frame values in an Hg3File, build the
 * bytes, convert them and compare the sink's paths, in writing order, and then the contents. Names
 * are built from a frame number, a tag number and, in edition 1.04, the frame's offsets, so a
 * miscounted index or a tag read at the wrong length shows up in the path list. That list is
 * asserted before contents are looked up by path, since at() throws on a missing one.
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

// For tests whose expectations hold in both editions, either because the frames have no offsets or
// because the name is not checked.
const kit::Edition both_editions[] = {kit::Edition::v1_04, kit::Edition::v1_03};

// Content that no known file type starts with.
const Bytes unknown_content = {'n', 'o', ' ', 'k', 'n', 'o', 'w', 'n', ' ', 't', 'y', 'p', 'e'};

// A frame holding a picture, its alpha map and an embedded JPEG file.
testkit::Frame frame_of_three_kinds(const Picture& picture, const Bytes& map, uint32_t offset_x = 0,
                                    uint32_t offset_y = 0, uint32_t canvas_width = 0, uint32_t canvas_height = 0)
{
    testkit::Frame frame = testkit::frame_for(picture, offset_x, offset_y, canvas_width, canvas_height);
    // The order is relied on: tag 0 is the picture, which frame_for supplies, tag 1 the map and
    // tag 2 the JPEG file. Expected names and the index arithmetic in the tests follow from it.
    frame.tags.push_back(testkit::alpha_tag(map));
    frame.tags.push_back(testkit::blob_tag(testkit::sample_jpeg()));
    return frame;
}

testkit::ConvertRun convert_hg3(const testkit::Hg3File& file, kit::Edition edition)
{
    return testkit::convert_bytes(testkit::build_hg3(file), edition);
}

TEST(Hg3Walk, NumbersEveryFrameAfterTheFirstAndEveryTagAfterTheFirstOfAFrame)
{
    testkit::Hg3File file;
    std::vector<Picture> pictures;
    std::vector<Bytes> maps;
    for (uint32_t f = 0; f < 3; ++f) {
        // Seeds differ by frame so that swapped frames are noticed: the three maps, for example,
        // begin with bytes 0, 31 and 62.
        pictures.push_back(testkit::draw_picture(4, 3, 4, 10 + f));
        maps.push_back(convtest::draw_map(4, 3, f));
        file.frames.push_back(frame_of_three_kinds(pictures.back(), maps.back()));
    }
    // Frame 0 leaves out its frame number, and its tag 0 the tag number as well. Later frames
    // carry both numbers even for tag 0, so "+001" alone is tag 1 of frame 0 and cannot be
    // confused with frame 1, whose first output is "+001+000".
    const Paths expected = {"dir/pic.bmp",         "dir/pic+001.bmp",     "dir/pic+002.jpg",
                            "dir/pic+001+000.bmp", "dir/pic+001+001.bmp", "dir/pic+001+002.jpg",
                            "dir/pic+002+000.bmp", "dir/pic+002+001.bmp", "dir/pic+002+002.jpg"};
    for (kit::Edition edition : both_editions) {
        const testkit::ConvertRun run = convert_hg3(file, edition);
        EXPECT_EQ(run.result, kit::ConvertResult::clean) << convtest::describe_problems(run.reporter.problems);
        ASSERT_EQ(run.sink.order, expected);
        for (uint32_t f = 0; f < 3; ++f) {
            SCOPED_TRACE(f);
            // Three outputs per frame put tag t of frame f at 3 * f + t: the picture of frame 2 is
            // entry 6, "dir/pic+002+000.bmp".
            EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at(expected[3 * f]), pictures[f]));
            EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at(expected[3 * f + 1]),
                                            convtest::map_as_bottom_up(maps[f], 4, 3)));
        }
    }
}

TEST(Hg3Walk, LeadingBlockWordAtOffset16NumbersTheFirstFrameToo)
{
    const Picture picture = testkit::draw_picture(4, 3, 4, 1);
    testkit::Hg3File file;
    // With this set, frame 0 is named like the later ones: its picture is "+000+000" instead of
    // having no suffix, and its PNG file "+000+001" instead of "+001".
    file.numbered = true;
    file.frames.push_back(testkit::frame_for(picture));
    file.frames.back().tags.push_back(testkit::blob_tag(testkit::sample_png()));
    file.frames.push_back(testkit::frame_for(picture));
    const testkit::ConvertRun run = convert_hg3(file, kit::Edition::v1_04);
    EXPECT_EQ(run.result, kit::ConvertResult::clean);
    ASSERT_EQ(run.sink.order, (Paths{"dir/pic+000+000.bmp", "dir/pic+000+001.png", "dir/pic+001+000.bmp"}));
    EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at("dir/pic+000+000.bmp"), picture));
}

// Frame 0 of dir/pic.hg3: a 200 by 300 picture at 12, 34 on an 800 by 600
// canvas, its alpha map and an embedded JFIF file.
struct WorkedExample {
    Picture picture = testkit::draw_picture(200, 300, 4, 7);
    Bytes map = convtest::draw_map(200, 300, 7);
    Bytes input;

    // The member initialisers have drawn picture and map before this body runs, so both go into
    // the frame and also stay available as the expected contents.
    WorkedExample()
    {
        testkit::Hg3File file;
        file.frames.push_back(frame_of_three_kinds(picture, map, 12, 34, 800, 600));
        input = testkit::build_hg3(file);
    }
};

TEST(Hg3Walk, WorkedExampleInEdition104WritesBarePicturesNamedWithTheirPlacement)
{
    const WorkedExample example;
    const testkit::ConvertRun run = testkit::convert_bytes(example.input, kit::Edition::v1_04);
    EXPECT_EQ(run.result, kit::ConvertResult::clean) << convtest::describe_problems(run.reporter.problems);
    // The placement comes after the tag number and is given to the map and the JPEG file too. The
    // 800 by 600 canvas leaves no trace in this edition: the BMPs stay 200 by 300.
    ASSERT_EQ(run.sink.order, (Paths{"dir/pic+x12y34.bmp", "dir/pic+001+x12y34.bmp", "dir/pic+002+x12y34.jpg"}));
    EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at("dir/pic+x12y34.bmp"), example.picture));
    EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at("dir/pic+001+x12y34.bmp"),
                                    convtest::map_as_bottom_up(example.map, 200, 300)));
    EXPECT_EQ(run.sink.files.at("dir/pic+002+x12y34.jpg"), testkit::sample_jpeg());
}

TEST(Hg3Walk, WorkedExampleInEdition103PlacesOnlyThePictureOnItsCanvas)
{
    const WorkedExample example;
    const testkit::ConvertRun run = testkit::convert_bytes(example.input, kit::Edition::v1_03);
    EXPECT_EQ(run.result, kit::ConvertResult::clean) << convtest::describe_problems(run.reporter.problems);
    ASSERT_EQ(run.sink.order, (Paths{"dir/pic.bmp", "dir/pic+001.bmp", "dir/pic+002.jpg"}));
    // The picture covers columns 12 to 211 and rows 34 to 333 from the top of an 800 by 600 BMP.
    // The map and the JPEG file are written as they are, without the canvas.
    EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at("dir/pic.bmp"),
                                    convtest::compose_on_canvas(example.picture, 800, 600, 12, 34)));
    EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at("dir/pic+001.bmp"),
                                    convtest::map_as_bottom_up(example.map, 200, 300)));
    EXPECT_EQ(run.sink.files.at("dir/pic+002.jpg"), testkit::sample_jpeg());
}

// What a tag's name should make of its content. The test also uses it to choose the content it
// stores under that name.
enum class Kind { alpha_map, picture, generic };

struct TagNameCase {
    const char* name;
    Kind kind;
};

// "img_a..." is an alpha map; other "img..." names are pictures unless they
// begin "img_jp"; everything else, upper case and "stdinfo" inside a frame
// included, is generic.
const TagNameCase tag_name_cases[] = {
    {"img_al", Kind::alpha_map},  {"img_aX", Kind::alpha_map},  {"img_a", Kind::alpha_map},
    {"img_alXY", Kind::alpha_map}, {"img", Kind::picture},       {"img0000", Kind::picture},
    {"imgX", Kind::picture},       {"img_j", Kind::picture},     {"img_b", Kind::picture},
    {"img_jpg", Kind::generic},    {"img_jp", Kind::generic},    {"img_jpX", Kind::generic},
    {"IMG0000", Kind::generic},    {"IMG_al", Kind::generic},    {"Img0000", Kind::generic},
    {"stdinfo", Kind::generic},    {"im", Kind::generic},        {"", Kind::generic},
};

TEST(Hg3Walk, TagKindFollowsTheNamePrefix)
{
    // Each tag carries content of the kind its name selects, and a PNG file
    // follows it: a wrong kind shows in the first output or, by consuming the
    // wrong number of bytes, in the second.
    const Picture picture = testkit::draw_picture(5, 3, 4, 2);
    const Bytes map = convtest::draw_map(5, 3, 2);
    for (const TagNameCase& c : tag_name_cases) {
        SCOPED_TRACE(c.name);
        testkit::Frame frame = testkit::frame_for(picture);
        // Drops the picture tag from frame_for, so the tag under test has index 0 and its output
        // carries no number.
        frame.tags.clear();
        if (c.kind == Kind::alpha_map)
            frame.tags.push_back(testkit::alpha_tag(map, c.name));
        else if (c.kind == Kind::picture)
            frame.tags.push_back(testkit::picture_tag(testkit::encode_picture(picture), c.name));
        else
            frame.tags.push_back(testkit::blob_tag(testkit::sample_jpeg(), c.name));
        // "zz" does not begin with "img", so this tag is generic. Being a PNG file, it cannot be
        // mistaken for the JPEG file of a generic first tag.
        frame.tags.push_back(testkit::blob_tag(testkit::sample_png(), "zz"));
        testkit::Hg3File file;
        file.frames.push_back(frame);

        const testkit::ConvertRun run = convert_hg3(file, kit::Edition::v1_04);
        EXPECT_EQ(run.result, kit::ConvertResult::clean) << convtest::describe_problems(run.reporter.problems);
        // Maps and pictures share the .bmp extension, so the path cannot tell them apart; the
        // comparison below does, as a map gives 8 bits per pixel and this picture 32.
        const std::string first = c.kind == Kind::generic ? "dir/pic.jpg" : "dir/pic.bmp";
        ASSERT_EQ(run.sink.order, (Paths{first, "dir/pic+001.png"}));
        if (c.kind == Kind::alpha_map)
            EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at(first), convtest::map_as_bottom_up(map, 5, 3)));
        else if (c.kind == Kind::picture)
            EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at(first), picture));
        else
            EXPECT_EQ(run.sink.files.at(first), testkit::sample_jpeg());
        EXPECT_EQ(run.sink.files.at("dir/pic+001.png"), testkit::sample_png());
    }
}

TEST(Hg3Walk, UnrecognisedContentWritesNothingButTakesATagIndex)
{
    const Picture picture = testkit::draw_picture(4, 3, 4, 3);
    const Bytes map = convtest::draw_map(4, 3, 3);
    testkit::Frame frame = testkit::frame_for(picture);
    frame.tags.push_back(testkit::blob_tag(unknown_content));
    frame.tags.push_back(testkit::alpha_tag(map));
    testkit::Hg3File file;
    file.frames.push_back(frame);
    const testkit::ConvertRun run = convert_hg3(file, kit::Edition::v1_04);
    EXPECT_EQ(run.result, kit::ConvertResult::clean);
    // The unknown tag holds index 1, so the map after it is "+002" and no "+001" exists. Content
    // of an unknown type still counts as a clean conversion.
    ASSERT_EQ(run.sink.order, (Paths{"dir/pic.bmp", "dir/pic+002.bmp"}));
    EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at("dir/pic.bmp"), picture));
    EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at("dir/pic+002.bmp"), convtest::map_as_bottom_up(map, 4, 3)));
}

TEST(Hg3Walk, FrameWithoutTagsWritesNothingAndTheNextFrameCountsOn)
{
    const Picture picture = testkit::draw_picture(4, 3, 4, 4);
    testkit::Frame empty = testkit::frame_for(picture);
    empty.tags.clear(); // the stdinfo tag's next word is then 0
    testkit::Hg3File file;
    // The number counts frames, not outputs: the second frame is "+001+000" although nothing was
    // written before it.
    file.frames = {empty, testkit::frame_for(picture)};
    const testkit::ConvertRun run = convert_hg3(file, kit::Edition::v1_04);
    EXPECT_EQ(run.result, kit::ConvertResult::clean);
    ASSERT_EQ(run.sink.order, Paths{"dir/pic+001+000.bmp"});
    EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at("dir/pic+001+000.bmp"), picture));
}

TEST(Hg3Walk, BytesAfterTheLastFrameAreIgnored)
{
    const Picture picture = testkit::draw_picture(4, 3, 4, 5);
    testkit::Hg3File file;
    file.frames.push_back(frame_of_three_kinds(picture, convtest::draw_map(4, 3, 5)));
    const Bytes input = testkit::build_hg3(file);
    // The unextended file sets the baseline; each longer input must give the same paths and the
    // same bytes.
    const testkit::ConvertRun plain = testkit::convert_bytes(input, kit::Edition::v1_04);

    // The walk skips an 8-byte frame header and then expects "stdinfo"; a
    // file that ends inside that name is cut (malformed_test.cpp), one whose
    // bytes differ from it ends there.
    Bytes upper_case_frame(8, 0);
    for (char ch : std::string("STDINFO"))
        upper_case_frame.push_back(uint8_t(ch));
    // Zeros fill the frame out to 64 bytes, so it does not end inside the name and the walk stops
    // on the upper case letters alone.
    upper_case_frame.resize(8 + 56, 0);
    // The tails are 3 bytes, too few for a frame header; 40 bytes of filler; 12 bytes that end
    // inside the name but already differ at its fourth letter, so they are not a cut frame; and
    // the upper case frame.
    const Bytes tails[] = {Bytes(3, 0xEE), Bytes(40, 0xEE), Bytes{0, 0, 0, 0, 0, 0, 0, 0, 's', 't', 'd', 'x'},
                           upper_case_frame};
    for (const Bytes& tail : tails) {
        SCOPED_TRACE(tail.size());
        Bytes longer = input;
        longer.insert(longer.end(), tail.begin(), tail.end());
        const testkit::ConvertRun run = testkit::convert_bytes(longer, kit::Edition::v1_04);
        EXPECT_EQ(run.result, kit::ConvertResult::clean) << convtest::describe_problems(run.reporter.problems);
        EXPECT_EQ(run.sink.order, plain.sink.order);
        EXPECT_EQ(run.sink.files, plain.sink.files);
    }
}

TEST(Hg3Walk, FileWhoseFirstTagIsNotStdinfoConvertsNothingCleanly)
{
    testkit::Hg3File file;
    file.frames.push_back(testkit::frame_for(testkit::draw_picture(4, 3, 4, 6)));
    Bytes renamed = testkit::build_hg3(file);
    // The first tag's name starts at byte 20, right after the leading block, and index 6 is its
    // last letter. A comparison of fewer than seven letters would accept this file.
    renamed[20 + 6] = 'O'; // "stdinfO"
    // Ends exactly where the first name would start. With the magic intact and no frame to read,
    // this is an empty conversion, not a cut file.
    const Bytes leading_block_only(renamed.begin(), renamed.begin() + 20);
    for (const Bytes& input : {renamed, leading_block_only}) {
        const testkit::ConvertRun run = testkit::convert_bytes(input, kit::Edition::v1_04);
        EXPECT_EQ(run.result, kit::ConvertResult::clean);
        EXPECT_TRUE(run.sink.order.empty());
        EXPECT_TRUE(run.reporter.problems.empty());
    }
}

TEST(Hg3Walk, AlphaMapBecomesBottomUpGreyBmpAtItsFramesOwnSize)
{
    // Rows of 5 bytes are padded to 8 in the file; edition 1.03 keeps the
    // map's own size on a larger canvas.
    const Picture picture = testkit::draw_picture(5, 3, 4, 8);
    const Bytes map = convtest::draw_map(5, 3, 8);
    testkit::Frame frame = testkit::frame_for(picture, 2, 1, 11, 9);
    // The map replaces the picture tag, so the picture only gives the frame its 5 by 3 size,
    // against a canvas of 11 by 9.
    frame.tags = {testkit::alpha_tag(map)};
    testkit::Hg3File file;
    file.frames.push_back(frame);
    for (kit::Edition edition : both_editions) {
        const testkit::ConvertRun run = convert_hg3(file, edition);
        EXPECT_EQ(run.result, kit::ConvertResult::clean);
        ASSERT_EQ(run.sink.order.size(), 1u);
        // Taken by position because the path depends on the edition: 1.04 adds the offsets 2 and 1
        // to it.
        const Bytes& bmp = run.sink.files.at(run.sink.order[0]);
        EXPECT_TRUE(convtest::bmp_shows(bmp, convtest::map_as_bottom_up(map, 5, 3)));
        EXPECT_TRUE(convtest::has_grey_palette(bmp));
    }
}

TEST(Hg3Walk, EveryOutputOfAFrameCarriesThatFramesOffsets)
{
    const Picture picture = testkit::draw_picture(4, 3, 4, 9);
    const Bytes map = convtest::draw_map(4, 3, 9);
    testkit::Hg3File file;
    // The second frame shows that one offset other than zero is enough for a suffix, and that both
    // are then written: "+x0y5". The third has none, as both its offsets are 0.
    file.frames = {frame_of_three_kinds(picture, map, 12, 34), frame_of_three_kinds(picture, map, 0, 5),
                   frame_of_three_kinds(picture, map)};
    const testkit::ConvertRun run = convert_hg3(file, kit::Edition::v1_04);
    EXPECT_EQ(run.result, kit::ConvertResult::clean);
    EXPECT_EQ(run.sink.order, (Paths{"dir/pic+x12y34.bmp", "dir/pic+001+x12y34.bmp", "dir/pic+002+x12y34.jpg",
                                     "dir/pic+001+000+x0y5.bmp", "dir/pic+001+001+x0y5.bmp",
                                     "dir/pic+001+002+x0y5.jpg", "dir/pic+002+000.bmp", "dir/pic+002+001.bmp",
                                     "dir/pic+002+002.jpg"}));
    // Each frame writes its picture, its alpha map and its JPEG file.
    for (size_t i = 0; i < run.sink.order.size(); ++i) {
        // The remainder of i by 3 is the tag index. Entry 4, for example, is tag 1 of frame 1, the
        // map in "dir/pic+001+001+x0y5.bmp". The frames share one picture and one map, so the
        // offsets may change names but not contents.
        SCOPED_TRACE(run.sink.order[i]);
        const Bytes& output = run.sink.files.at(run.sink.order[i]);
        if (i % 3 == 0)
            EXPECT_TRUE(convtest::bmp_shows(output, picture));
        else if (i % 3 == 1)
            EXPECT_TRUE(convtest::bmp_shows(output, convtest::map_as_bottom_up(map, 4, 3)));
        else
            EXPECT_EQ(output, testkit::sample_jpeg());
    }
}

} // namespace
