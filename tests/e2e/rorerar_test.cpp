// rorerar run as a program, both editions: the files it writes beside the
// input, and what it says when a picture or an output fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "tests/support/child_process.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/encoder.h"

namespace {

using testkit::Bytes;

// Two frames: a 32-bit picture with an alpha map and a JPEG, placed at
// (12, 34) on a 40 by 50 canvas; then a 24-bit picture of odd width.
Bytes two_frame_hg3()
{
    const testkit::Picture first = testkit::draw_picture(10, 6, 4, 1);
    testkit::Frame frame_0 = testkit::frame_for(first, 12, 34, 40, 50);
    frame_0.tags.push_back(testkit::alpha_tag(Bytes(10 * 6, 0x80)));
    frame_0.tags.push_back(testkit::blob_tag(testkit::sample_jpeg()));
    const testkit::Frame frame_1 = testkit::frame_for(testkit::draw_picture(7, 4, 3, 2));
    return testkit::build_hg3({false, {frame_0, frame_1}});
}

Bytes placed_hg2()
{
    testkit::Hg2File file = testkit::hg2_for(testkit::draw_picture(8, 5, 4, 3));
    file.offset_x = 100;
    file.offset_y = 20;
    file.canvas_width = 120;
    file.canvas_height = 30;
    return testkit::build_hg2(file);
}

using Rorerar = e2e::ScratchTest;

TEST_F(Rorerar, ConvertsEveryPictureBesideTheInputSilently)
{
    struct Size {
        uint32_t width;
        uint32_t height;
    };
    struct Case {
        const char* program;
        std::string dir; // one of its own for each edition
        std::map<std::string, Size> pictures; // BMP files and their sizes
        std::set<std::string> others;
    };
    const Case cases[] = {
        {RORERAR_PATH,
         "v1.04",
         {{"pic+x12y34.bmp", {10, 6}},
          {"pic+001+x12y34.bmp", {10, 6}},
          {"pic+001+000.bmp", {7, 4}},
          {"ev01+x100y20.bmp", {8, 5}}},
         {"pic+002+x12y34.jpg"}},
        {RORERAR_1_03_PATH,
         "v1.03",
         {{"pic.bmp", {40, 50}}, {"pic+001.bmp", {10, 6}}, {"pic+001+000.bmp", {7, 4}}, {"ev01.bmp", {120, 30}}},
         {"pic+002.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string in = c.dir + "/in/";
        write(in + "pic.hg3", two_frame_hg3());
        write(in + "ev01.hg2", placed_hg2());
        for (const std::string& input : {in + "pic.hg3", in + "ev01.hg2"}) {
            const e2e::Outcome outcome = run_here(c.program, {input});
            EXPECT_EQ(outcome.status, 0) << input;
            EXPECT_EQ(outcome.err, "") << input;
            EXPECT_EQ(outcome.out, "") << input;
        }
        std::set<std::string> expected = c.others;
        expected.insert({"pic.hg3", "ev01.hg2"});
        for (const auto& [name, size] : c.pictures) {
            expected.insert(name);
            const testkit::BmpFile bmp = testkit::parse_bmp(read(in + name));
            EXPECT_EQ(std::make_pair(bmp.width, bmp.height), std::make_pair(size.width, size.height)) << name;
        }
        EXPECT_EQ(listing(in), expected);
        EXPECT_EQ(read(in + *c.others.begin()), testkit::sample_jpeg());
    }
}

TEST_F(Rorerar, MalformedPictureIsReportedInOneLineAndWritesNoFile)
{
    testkit::EncodedBlock broken = testkit::encode_picture(testkit::draw_picture(6, 4, 4, 5));
    std::fill(broken.packed_data.begin(), broken.packed_data.end(), 0xFF);
    testkit::Frame frame = testkit::frame_for(testkit::draw_picture(6, 4, 4, 4));
    frame.tags.push_back(testkit::picture_tag(broken));
    frame.tags.push_back(testkit::alpha_tag(Bytes(6 * 4, 0x40)));
    write("in/pic.hg3", testkit::build_hg3({false, {frame}}));
    const e2e::Outcome outcome = run_here(RORERAR_PATH, {"in/pic.hg3"});

    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err, "in/pic.hg3: frame 0, tag 1: stream does not inflate\n");
    // The walk goes on after the picture's streams.
    EXPECT_EQ(listing("in"), (std::set<std::string>{"pic.hg3", "pic.bmp", "pic+002.bmp"}));
}

TEST_F(Rorerar, FailedWriteIsReportedAndLeavesNoPartialFile)
{
    // The first picture's file fits under the limit, the second one's does not.
    const testkit::Frame small = testkit::frame_for(testkit::draw_picture(4, 4, 4, 6));
    const testkit::Frame large = testkit::frame_for(testkit::draw_picture(32, 32, 4, 7));
    write("pic.hg3", testkit::build_hg3({false, {small, large}}));
    e2e::Limits limits;
    limits.file_size = 1024;
    const e2e::Outcome outcome = run_here(RORERAR_PATH, {"pic.hg3"}, limits);

    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err, "Could not write pic+001+000.bmp (File too large)\n");
    EXPECT_EQ(listing(), (std::set<std::string>{"pic.hg3", "pic.bmp"}));
}

} // namespace

namespace {

// "one.bmp" converts to "one.bmp": writing it would destroy the input while
// it is being read.
TEST_F(Rorerar, NeverWritesOverItsInput)
{
    testkit::Frame frame = testkit::frame_for(testkit::draw_picture(6, 4, 4, 1));
    frame.tags.push_back(testkit::alpha_tag(Bytes(6 * 4, 0x40)));
    const Bytes input = testkit::build_hg3({false, {frame}});
    write("one.bmp", input);

    const e2e::Outcome outcome = run_here(RORERAR_PATH, {"one.bmp"});
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err, "one.bmp: frame 0, tag 0: output would overwrite the input; not written\n");
    EXPECT_EQ(read("one.bmp"), input);
    EXPECT_EQ(listing(), (std::set<std::string>{"one.bmp", "one+001.bmp"}));
}

} // namespace

namespace {

// A file that ends inside the "stdinfo" name of a frame has lost that
// frame; bytes after the last frame that do not begin that name are no
// frame and stay silent.
TEST_F(Rorerar, FileEndingInsideAFramesStdinfoNameIsCut)
{
    const Bytes whole = two_frame_hg3();
    // Where frame 1's "stdinfo" name begins: the second one of the file.
    const Bytes name = testkit::text("stdinfo");
    const auto frame_0 = std::search(whole.begin(), whole.end(), name.begin(), name.end());
    const size_t frame_1 = size_t(std::search(frame_0 + 1, whole.end(), name.begin(), name.end()) - whole.begin());
    ASSERT_LT(frame_1, whole.size());
    struct Case {
        Bytes input;
        int status;
        const char* message;
    };
    Bytes other_tail(whole.begin(), whole.begin() + long(frame_1));
    for (const char c : std::string("stdINFO"))
        other_tail.push_back(uint8_t(c));
    const Case cases[] = {
        {Bytes(whole.begin(), whole.begin() + long(frame_1 + 1)), 255,
         "pic.hg3: frame 1: the file ends before the data it announces\n"},
        {Bytes(whole.begin(), whole.begin() + long(frame_1 + 6)), 255,
         "pic.hg3: frame 1: the file ends before the data it announces\n"},
        {Bytes(whole.begin(), whole.begin() + 20 + 3), 255,
         "pic.hg3: frame 0: the file ends before the data it announces\n"},
        {other_tail, 0, ""},
    };
    for (const char* program : {RORERAR_PATH, RORERAR_1_03_PATH}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << program << ", " << c.input.size() << " bytes");
            write("pic.hg3", c.input);
            const e2e::Outcome outcome = run_here(program, {"pic.hg3"});
            EXPECT_EQ(outcome.status, c.status);
            EXPECT_EQ(outcome.err, c.message);
        }
    }
}

} // namespace
