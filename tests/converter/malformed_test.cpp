/*
 * Feeds damaged, truncated, unreadable and oversized HG-3 and HG-2 input to the converter and
 * checks which error is told, at what place, and which outputs remain. Tables pair a damage with
 * its expected report; the tests build a good file in memory, spoil or limit it in one way,
 * convert it, and compare the recorded problems and written files. In HG-3, damage inside a tag
 * costs that tag alone, while an early end or a failed read stops the walk. The truncation and
 * read tests for HG-3 share one file whose part offsets are computed beside it, so the two must
 * change together.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/converter/converter_testing.h"

namespace {

using convtest::Bytes;
using convtest::Picture;
using Paths = std::vector<std::string>;

// Every frame below is 4 by 3 pixels of 4 bytes: 48 bytes of rows.
const Picture& frame_picture()
{
    static const Picture picture = testkit::draw_picture(4, 3, 4, 1);
    return picture;
}

const Picture& next_frame_picture()
{
    // Drawn once and kept, so the bytes built into frame 1 and the pixels that bmp_shows compares
    // with its output come from the same object.
    static const Picture picture = testkit::draw_picture(4, 3, 4, 2);
    return picture;
}

// A control stream of the given bits, with a data stream of ones.
testkit::Tag picture_from_control(const testkit::BitWriter& bits, size_t data_bytes = 48)
{
    // Stream 1 is the data, stream 2 the control bits. The data stream is good and by default as
    // long as the rows, so a failure comes from the control bits; a smaller data_bytes lets the
    // copy runs ask for more than there is.
    return testkit::picture_tag(testkit::pack_streams({Bytes(data_bytes, 1), bits.bytes()}));
}

// A copy run first, then T and the runs.
testkit::BitWriter control_of(std::initializer_list<uint32_t> gammas)
{
    // The 1 makes the first run a copy run, and runs alternate from there. With {48, 40, 9}, T is
    // 48, 40 bytes are copied, and a zero run of 9 would reach 49, one past T.
    return testkit::control_stream(1, gammas);
}

// Damages the encoded block before the tag is built from it. A shortened stream therefore sits in
// a file that is otherwise whole, and the expected error is stream_damaged, not truncated.
testkit::Tag picture_with_block(const std::function<void(testkit::EncodedBlock&)>& damage)
{
    testkit::EncodedBlock block = testkit::encode_picture(frame_picture());
    damage(block);
    return testkit::picture_tag(block);
}

// A zlib stream names method 8 in the low four bits of its first byte, and its first two bytes,
// read big-endian, are a multiple of 31. Here the method is 1 and 0x0102 is 258, which leaves 10,
// so the header itself is refused.
const Bytes not_zlib = {1, 2, 3, 4, 5, 6, 7, 8};

// A row may spoil only tag 0 or the geometry that tag 0 needs. The PNG in tag 1 is copied out
// whatever the geometry says, and the test relies on that to see the walk go on.
struct ItemDamage {
    const char* what;
    std::function<void(testkit::Frame&)> damage; // applied to the frame's first tag or geometry
    kit::Error expected;
};

const ItemDamage item_damages[] = {
    {"stream 1 is not zlib",
     [](testkit::Frame& f) { f.tags[0] = picture_with_block([](testkit::EncodedBlock& b) { b.packed_data = not_zlib; }); },
     kit::Error::stream_damaged},
    {"stream 2 is not zlib",
     [](testkit::Frame& f) { f.tags[0] = picture_with_block([](testkit::EncodedBlock& b) { b.packed_control = not_zlib; }); },
     kit::Error::stream_damaged},
    {"stream 2 ends before its zlib stream does",
     [](testkit::Frame& f) {
         // The five bytes come off the end, so the stream starts as proper zlib and fails only
         // when its input runs out.
         f.tags[0] = picture_with_block([](testkit::EncodedBlock& b) { b.packed_control.resize(b.packed_control.size() - 5); });
     },
     kit::Error::stream_damaged},
    {"stream 1 inflates past its declared size",
     [](testkit::Frame& f) { f.tags[0] = picture_with_block([](testkit::EncodedBlock& b) { b.data_size -= 1; }); },
     kit::Error::stream_exceeds_declared_size},
    {"stream 2 inflates past its declared size",
     [](testkit::Frame& f) { f.tags[0] = picture_with_block([](testkit::EncodedBlock& b) { b.control_size -= 1; }); },
     kit::Error::stream_exceeds_declared_size},
    {"control stream runs out of bits before the runs reach T",
     [](testkit::Frame& f) { f.tags[0] = picture_from_control(control_of({48, 10})); }, kit::Error::control_stream_exhausted},
    {"control stream ends inside T",
     [](testkit::Frame& f) {
         // Built by hand because control_of writes whole gamma codes only. The single 1 is the
         // copy-first bit, so the zeros that follow are already the start of T.
         testkit::BitWriter bits;
         bits.bit(1);
         bits.zeros(7); // a gamma code of 7 zero bits wants 8 more bits
         f.tags[0] = picture_from_control(bits);
     },
     kit::Error::control_stream_exhausted},
    {"T has 32 zero bits",
     [](testkit::Frame& f) {
         // With no gammas, control_of leaves just the copy-first bit, and the overlong code stands
         // where T is read.
         f.tags[0] = picture_from_control(control_of({}).too_long_gamma());
     },
     kit::Error::gamma_code_too_long},
    {"a run has 32 zero bits",
     [](testkit::Frame& f) {
         // T = 48 and a copy run of 16 are good, so the overlong code is met as the length of the
         // zero run after them.
         f.tags[0] = picture_from_control(control_of({48, 16}).too_long_gamma());
     },
     kit::Error::gamma_code_too_long},
    {"the first run passes T",
     [](testkit::Frame& f) { f.tags[0] = picture_from_control(control_of({48, 49})); },
     kit::Error::run_passes_expanded_length},
    {"a later zero run passes T",
     [](testkit::Frame& f) { f.tags[0] = picture_from_control(control_of({48, 40, 9})); },
     kit::Error::run_passes_expanded_length},
    {"copy runs want more bytes than the data stream holds",
     [](testkit::Frame& f) { f.tags[0] = picture_from_control(control_of({48, 20, 8, 20}), 39); },
     kit::Error::data_stream_exhausted},
    {"expanded sequence shorter than the rows",
     [](testkit::Frame& f) {
         // Both streams agree with each other here: they expand to 44 bytes without error. Only
         // the comparison with the 48 bytes of rows can find the 4 that are lacking.
         f.tags[0] = testkit::picture_tag(testkit::pack_streams(testkit::encode_zero_runs(Bytes(44, 1))));
     },
     kit::Error::expanded_shorter_than_rows},
    {"alpha map is not zlib",
     [](testkit::Frame& f) {
         // Written out by hand to put bad bytes under a correct header: the packed size, 8, then
         // the size of the map, 4 * 3 = 12. With either size wrong, another error could come
         // first.
         testkit::Tag tag{"img_al", {}};
         testkit::put_le32(tag.content, uint32_t(not_zlib.size()));
         testkit::put_le32(tag.content, 12);
         tag.content.insert(tag.content.end(), not_zlib.begin(), not_zlib.end());
         f.tags[0] = tag;
     },
     kit::Error::stream_damaged},
    {"alpha map shorter than width times height",
     [](testkit::Frame& f) { f.tags[0] = testkit::alpha_tag(Bytes(11, 0x80)); }, kit::Error::alpha_map_too_short},
    {"alpha map whose BMP would pass 32 bits",
     [](testkit::Frame& f) {
         // At one byte per pixel this is 65536 * 65537 = 4295032832, above the 32-bit limit of
         // 4294967295. The map holds 12 bytes and is far too short as well, so the expected error
         // also fixes the order: the size is checked before the map's length.
         f.width = 0x10000;
         f.height = 0x10001;
         f.tags[0] = testkit::alpha_tag(Bytes(12, 0x80));
     },
     kit::Error::picture_size_overflows},
    {"bit depth 0", [](testkit::Frame& f) { f.bit_depth = 0; }, kit::Error::unsupported_bit_depth},
    {"bit depth 7, below one byte", [](testkit::Frame& f) { f.bit_depth = 7; }, kit::Error::unsupported_bit_depth},
    {"bit depth 40", [](testkit::Frame& f) { f.bit_depth = 40; }, kit::Error::unsupported_bit_depth},
    {"picture whose BMP would pass 32 bits",
     [](testkit::Frame& f) {
         // 65536 * 65536 * 4 is 2^34, which is 0 when cut to 32 bits. A product taken in 32 bits
         // would let this picture through as an empty one.
         f.width = 0x10000;
         f.height = 0x10000;
     },
     kit::Error::picture_size_overflows},
};

TEST(MalformedItem, IsReportedWithItsFrameAndTagAndTheWalkGoesOn)
{
    for (const ItemDamage& c : item_damages) {
        SCOPED_TRACE(c.what);
        testkit::Frame damaged = testkit::frame_for(frame_picture());
        // A good tag behind the damaged one, to show that the rest of the same frame is still
        // converted.
        damaged.tags.push_back(testkit::blob_tag(testkit::sample_png()));
        c.damage(damaged);
        testkit::Hg3File file;
        file.frames = {damaged, testkit::frame_for(next_frame_picture())};

        for (kit::Edition edition : {kit::Edition::v1_04, kit::Edition::v1_03}) {
            const testkit::ConvertRun run = testkit::convert_bytes(testkit::build_hg3(file), edition);
            EXPECT_EQ(run.result, kit::ConvertResult::problems);
            // Has to be an ASSERT, since the lines below index problems[0]. Exactly one problem
            // also means that the damage is not told again for later tags.
            ASSERT_EQ(run.reporter.problems.size(), 1u) << convtest::describe_problems(run.reporter.problems);
            // Holds for the geometry rows too: a bad depth or size is told at the tag that needs
            // it, not at the frame.
            EXPECT_EQ(run.reporter.problems[0].where, "frame 0, tag 0");
            EXPECT_EQ(run.reporter.problems[0].status.error, c.expected)
                << kit::describe(run.reporter.problems[0].status.error);
            // The two +001 parts differ in meaning: in the first name it is tag 1 of frame 0, in
            // the second it is frame 1, followed by its tag 0.
            ASSERT_EQ(run.sink.order, (Paths{"dir/pic+001.png", "dir/pic+001+000.bmp"}));
            EXPECT_EQ(run.sink.files.at("dir/pic+001.png"), testkit::sample_png());
            EXPECT_TRUE(convtest::bmp_shows(run.sink.files.at("dir/pic+001+000.bmp"), next_frame_picture()));
        }
    }
}

// Where each part of a file lies: frame 0 holds a picture, an alpha map and
// a PNG file (tags 0, 1, 2), frame 1 a picture.
struct Layout {
    size_t frame_0_stdinfo = 20;
    size_t tag_0 = 0, tag_0_streams = 0, tag_0_stream_2 = 0;
    size_t tag_1 = 0, tag_1_packed = 0;
    size_t tag_2 = 0, tag_2_content = 0;
    size_t frame_1 = 0, frame_1_stdinfo_content = 0, frame_1_streams = 0;
    size_t end = 0;
};

struct WalkedFile {
    Bytes input;
    Layout at;
};

// Builds the file and works out where its parts lie from the same block and tags, so the offsets
// follow the packed sizes, whatever zlib makes of them. Adding, removing or reordering tags here
// means redoing the sums below and all_outputs.
WalkedFile file_to_cut()
{
    const testkit::EncodedBlock block = testkit::encode_picture(frame_picture());
    const Bytes map = convtest::draw_map(4, 3, 1);
    testkit::Frame frame_0 = testkit::frame_for(frame_picture());
    frame_0.tags = {testkit::picture_tag(block), testkit::alpha_tag(map), testkit::blob_tag(testkit::sample_png())};
    testkit::Hg3File file;
    file.frames = {frame_0, testkit::frame_for(next_frame_picture())};

    WalkedFile walked{testkit::build_hg3(file), {}};
    Layout& at = walked.at;
    // Leading block, 16-byte tag header, 40 bytes of stdinfo content: tag 0 begins at 76. Each
    // later offset is built on the ones before it, so the order of these lines matters.
    at.tag_0 = 20 + 16 + 40;
    // A picture content opens with a 24-byte header, so the packed streams begin at 76 + 40 = 116,
    // stream 1 first and stream 2 right behind it.
    at.tag_0_streams = at.tag_0 + 16 + 24;
    at.tag_0_stream_2 = at.tag_0_streams + block.packed_data.size();
    at.tag_1 = at.tag_0 + 16 + frame_0.tags[0].content.size();
    // The 8 bytes are the alpha header: packed size, then map size.
    at.tag_1_packed = at.tag_1 + 16 + 8;
    at.tag_2 = at.tag_1 + 16 + frame_0.tags[1].content.size();
    at.tag_2_content = at.tag_2 + 16;
    at.frame_1 = at.tag_2_content + frame_0.tags[2].content.size();
    // Unlike frame 0, whose stdinfo follows the leading block, a later frame has 8 bytes of its
    // own before the stdinfo tag header.
    at.frame_1_stdinfo_content = at.frame_1 + 8 + 16;
    at.frame_1_streams = at.frame_1_stdinfo_content + 40 + 16 + 24;
    at.end = walked.input.size();
    return walked;
}

// In the order the walk writes them, so that the outputs left by a walk that stops early are a
// beginning of this list.
const Paths all_outputs = {"dir/pic.bmp", "dir/pic+001.bmp", "dir/pic+002.png", "dir/pic+001+000.bmp"};

struct Truncation {
    const char* what;
    std::function<void(Bytes&, const Layout&)> damage;
    const char* where;
    size_t outputs_kept; // the first ones of all_outputs
};

// Takes a member pointer instead of an offset because the truncations table is built before any
// file exists; the offset is looked up only when the damage is applied. The file keeps exactly
// at.*part + plus bytes.
std::function<void(Bytes&, const Layout&)> cut_at(size_t Layout::*part, size_t plus)
{
    return [part, plus](Bytes& input, const Layout& at) { input.resize(at.*part + plus); };
}

// The first row keeps 20 + 36 = 56 bytes: the leading block, the stdinfo tag header and 20 of its
// 40 content bytes. No row cuts exactly where frame 1 begins, as an end there is silent. In the
// last rows only a size changes. 0xFFFFFFF0 added in 32 bits to the content's start, tag_2 + 16,
// would wrap round to tag_2 itself, so it also catches an end computed in 32 bits.
const Truncation truncations[] = {
    {"inside frame 0's stdinfo", cut_at(&Layout::frame_0_stdinfo, 16 + 20), "frame 0", 0},
    {"inside frame 0's stdinfo tag header", cut_at(&Layout::frame_0_stdinfo, 10), "frame 0", 0},
    // The bytes that remain are a beginning of "stdinfo": a frame cut short.
    {"one byte into frame 0's stdinfo name", cut_at(&Layout::frame_0_stdinfo, 1), "frame 0", 0},
    {"six bytes into frame 0's stdinfo name", cut_at(&Layout::frame_0_stdinfo, 6), "frame 0", 0},
    {"one byte into the next frame's stdinfo name", cut_at(&Layout::frame_1, 8 + 1), "frame 1", 3},
    {"six bytes into the next frame's stdinfo name", cut_at(&Layout::frame_1, 8 + 6), "frame 1", 3},
    {"inside a tag header", cut_at(&Layout::tag_0, 5), "frame 0, tag 0", 0},
    {"inside a picture header", cut_at(&Layout::tag_0, 16 + 10), "frame 0, tag 0", 0},
    {"inside packed stream 1", cut_at(&Layout::tag_0_streams, 3), "frame 0, tag 0", 0},
    {"inside packed stream 2", cut_at(&Layout::tag_0_stream_2, 2), "frame 0, tag 0", 0},
    {"inside the second tag's header", cut_at(&Layout::tag_1, 12), "frame 0, tag 1", 1},
    {"inside an alpha header", cut_at(&Layout::tag_1, 16 + 5), "frame 0, tag 1", 1},
    {"inside an alpha map's packed bytes", cut_at(&Layout::tag_1_packed, 4), "frame 0, tag 1", 1},
    {"inside a generic content", cut_at(&Layout::tag_2_content, 9), "frame 0, tag 2", 2},
    {"inside the next frame's stdinfo", cut_at(&Layout::frame_1_stdinfo_content, 30), "frame 1", 3},
    {"inside the next frame's packed streams", cut_at(&Layout::frame_1_streams, 7), "frame 1, tag 0", 3},
    // Sizes that pass the end of the file stop the walk as well, even when
    // more bytes follow.
    {"generic length word past the end",
     [](Bytes& input, const Layout& at) { testkit::set_le32(input, at.tag_2 + 12, 0xFFFFFFF0u); }, "frame 0, tag 2", 2},
    {"packed size 1 past the end",
     [](Bytes& input, const Layout& at) { testkit::set_le32(input, at.tag_0 + 16 + 8, 0x7FFFFFFFu); }, "frame 0, tag 0",
     0},
    {"alpha packed size past the end",
     [](Bytes& input, const Layout& at) { testkit::set_le32(input, at.tag_1 + 16, 0xFFFFFFFFu); }, "frame 0, tag 1", 1},
};

TEST(TruncatedHg3, IsReportedWhereItEndsAndKeepsTheEarlierOutputs)
{
    const WalkedFile walked = file_to_cut();
    // The uncut file has to convert without a problem and give all_outputs; its files are the
    // reference for what each cut file must still give.
    const testkit::ConvertRun whole = testkit::convert_bytes(walked.input, kit::Edition::v1_04);
    ASSERT_EQ(whole.result, kit::ConvertResult::clean) << convtest::describe_problems(whole.reporter.problems);
    ASSERT_EQ(whole.sink.order, all_outputs);

    for (const Truncation& c : truncations) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each row, since the damage changes the bytes in place.
        Bytes input = walked.input;
        c.damage(input, walked.at);
        const testkit::ConvertRun run = testkit::convert_bytes(input, kit::Edition::v1_04);
        EXPECT_EQ(run.result, kit::ConvertResult::problems);
        ASSERT_EQ(run.reporter.problems.size(), 1u) << convtest::describe_problems(run.reporter.problems);
        EXPECT_EQ(run.reporter.problems[0].where, c.where);
        EXPECT_EQ(run.reporter.problems[0].status.error, kit::Error::truncated)
            << kit::describe(run.reporter.problems[0].status.error);
        // An ASSERT, so that each path looked up below is known to be in the whole run too. A tag
        // cut short must not leave a partial output, which would show here as an extra path.
        ASSERT_EQ(run.sink.order, Paths(all_outputs.begin(), all_outputs.begin() + long(c.outputs_kept)));
        for (const std::string& path : run.sink.order)
            EXPECT_EQ(run.sink.files.at(path), whole.sink.files.at(path)) << path;
    }
}

TEST(TruncatedHg3, FileShorterThanItsLeadingBlockIsReported)
{
    const WalkedFile walked = file_to_cut();
    // All below the 20 bytes of the leading block, 19 by a single byte. No frame has been reached
    // yet, so the place told is the block and not a frame.
    for (size_t size : {4, 12, 19}) {
        SCOPED_TRACE(size);
        const Bytes input(walked.input.begin(), walked.input.begin() + long(size));
        const testkit::ConvertRun run = testkit::convert_bytes(input, kit::Edition::v1_04);
        EXPECT_EQ(run.result, kit::ConvertResult::problems);
        ASSERT_EQ(run.reporter.problems.size(), 1u);
        EXPECT_EQ(run.reporter.problems[0].where, "leading block");
        EXPECT_EQ(run.reporter.problems[0].status.error, kit::Error::truncated);
        EXPECT_TRUE(run.sink.order.empty());
    }
}

// A read that fails part way (an I/O error) is told as such, once, in place
// of the early end that the walk meets; the walk stops there and the
// earlier outputs stay. Also in the magic, and between two frames, where
// an end of the file would be silent.
TEST(FailedRead, IsReportedOnceAndEndsTheWalk)
{
    const WalkedFile walked = file_to_cut();
    struct Case {
        const char* what;
        size_t fail_at;
        size_t outputs_kept; // the first ones of all_outputs
    };
    // Local to the test because the positions come from the offsets of the file just built.
    const Case cases[] = {
        {"in the magic", 2, 0},
        {"inside packed stream 1", walked.at.tag_0_streams + 3, 0},
        {"inside a generic content", walked.at.tag_2_content + 9, 2},
        {"where frame 1 begins", walked.at.frame_1, 3},
        {"inside frame 1's stdinfo name", walked.at.frame_1 + 8 + 3, 3},
    };
    for (const Case& c : cases) {
        for (kit::Edition edition : {kit::Edition::v1_04, kit::Edition::v1_03}) {
            SCOPED_TRACE(testing::Message() << c.what << (edition == kit::Edition::v1_03 ? ", 1.03" : ", 1.04"));
            // The reader is given the whole file, so its sizes are all true and nothing but the
            // read fails. That needs a reader of its own, hence convert_input is called directly
            // here and not through convert_bytes.
            testkit::FailingReader reader(walked.input, c.fail_at, EIO);
            testkit::MemorySink sink;
            testkit::RecordingReporter reporter;
            kit::ConvertOptions options;
            options.edition = edition;
            EXPECT_EQ(kit::convert_input(reader, "dir/pic", sink, reporter, options), kit::ConvertResult::problems);
            ASSERT_EQ(reporter.problems.size(), 1u) << convtest::describe_problems(reporter.problems);
            EXPECT_EQ(reporter.problems[0].status.error, kit::Error::read_failed)
                << kit::describe(reporter.problems[0].status.error);
            // The errno value must come through unchanged next to the converter's own error.
            EXPECT_EQ(reporter.problems[0].status.system_error, EIO);
            // A failed read concerns the input as a whole, so no frame or tag is named, even when
            // the walk was inside one.
            EXPECT_EQ(reporter.problems[0].where, "");
            EXPECT_EQ(sink.order.size(), c.outputs_kept);
        }
    }
}

struct Hg2Damage {
    const char* what;
    bool short_form;
    std::function<void(Bytes&)> damage;
    const char* where;
    kit::Error expected;
};

// The header takes 88 bytes in the long form and 80 in the short one, so 87 and 79 each lack one
// byte and are told at the header, while 88 + 2 and 80 + 2 end inside stream 1 and are told at the
// picture. Stream 2 comes last, so pop_back shortens it. Filling with 0xFF gives method 15 where
// zlib wants 8.
const Hg2Damage hg2_damages[] = {
    {"only the magic", false, [](Bytes& b) { b.resize(4); }, "header", kit::Error::truncated},
    {"cut before the form word ends", true, [](Bytes& b) { b.resize(11); }, "header", kit::Error::truncated},
    {"long form cut inside its header", false, [](Bytes& b) { b.resize(87); }, "header", kit::Error::truncated},
    {"short form cut inside its header", true, [](Bytes& b) { b.resize(79); }, "header", kit::Error::truncated},
    {"long form cut inside stream 1", false, [](Bytes& b) { b.resize(88 + 2); }, "picture", kit::Error::truncated},
    {"short form cut inside stream 1", true, [](Bytes& b) { b.resize(80 + 2); }, "picture", kit::Error::truncated},
    {"cut inside stream 2", false, [](Bytes& b) { b.pop_back(); }, "picture", kit::Error::truncated},
    {"stream 1 is not zlib", false, [](Bytes& b) { std::fill(b.begin() + 88, b.begin() + 92, 0xFF); }, "picture",
     kit::Error::stream_damaged},
    {"bit depth 40", false, [](Bytes& b) { testkit::set_le32(b, 20, 40); }, "picture",
     kit::Error::unsupported_bit_depth},
};

// In HG-2 too, also where the short form's header is whole before the read
// fails.
TEST(FailedRead, InHg2IsReportedOnceAndWritesNothing)
{
    const Picture picture = testkit::draw_picture(5, 4, 4, 3);
    struct Case {
        const char* what;
        bool short_form;
        size_t fail_at;
    };
    // 84 lies past the short form's 80 bytes but before the 88 of the long form, so a header read
    // that asks for the longer size meets the failure although the short header is complete.
    const Case cases[] = {
        {"before the form word", false, 10},
        {"inside the long form's header", false, 60},
        {"behind the short form's header", true, 84},
        {"inside stream 1", false, 88 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes input = testkit::build_hg2(testkit::hg2_for(picture, c.short_form));
        testkit::FailingReader reader(input, c.fail_at, EIO);
        testkit::MemorySink sink;
        testkit::RecordingReporter reporter;
        EXPECT_EQ(kit::convert_input(reader, "dir/ev01", sink, reporter, {}), kit::ConvertResult::problems);
        ASSERT_EQ(reporter.problems.size(), 1u) << convtest::describe_problems(reporter.problems);
        EXPECT_EQ(reporter.problems[0].status.error, kit::Error::read_failed);
        EXPECT_EQ(reporter.problems[0].status.system_error, EIO);
        EXPECT_EQ(reporter.problems[0].where, "");
        EXPECT_TRUE(sink.order.empty());
    }
}

TEST(MalformedHg2, IsReportedAsHeaderOrPictureAndWritesNothing)
{
    const Picture picture = testkit::draw_picture(5, 4, 4, 3);
    for (const Hg2Damage& c : hg2_damages) {
        SCOPED_TRACE(c.what);
        Bytes input = testkit::build_hg2(testkit::hg2_for(picture, c.short_form));
        // The row's short_form must match the form its offsets were counted for, as the same
        // offset falls in different parts of the two forms.
        c.damage(input);
        const testkit::ConvertRun run = testkit::convert_bytes(input, kit::Edition::v1_04);
        EXPECT_EQ(run.result, kit::ConvertResult::problems);
        ASSERT_EQ(run.reporter.problems.size(), 1u);
        EXPECT_EQ(run.reporter.problems[0].where, c.where);
        EXPECT_EQ(run.reporter.problems[0].status.error, c.expected)
            << kit::describe(run.reporter.problems[0].status.error);
        EXPECT_TRUE(run.sink.order.empty());
    }
}

// The limit is inclusive: 52 passes with T = 52, and 400 passes with a canvas of 400. In edition
// 1.04 the canvas does not count, or 52 would be refused; in 1.03 it does.
struct SizeLimitCase {
    kit::Edition edition;
    uint64_t max_picture_bytes;
    std::vector<uint32_t> refused_tags; // reported as too_large
};

// A 4 by 3 picture of 4 bytes per pixel (48 bytes of rows) whose expanded
// sequence carries 4 more bytes (T = 52), on a 10 by 10 canvas (400 bytes),
// then its 12-byte alpha map.
const SizeLimitCase size_limit_cases[] = {
    {kit::Edition::v1_04, 11, {0, 1}},  // the alpha map too
    {kit::Edition::v1_04, 47, {0}},     // the rows
    {kit::Edition::v1_04, 51, {0}},     // T
    {kit::Edition::v1_04, 52, {}},
    {kit::Edition::v1_03, 399, {0}},    // the canvas
    {kit::Edition::v1_03, 400, {}},
};

TEST(SizeLimit, PictureAboveMaxPictureBytesIsRefusedAsTooLarge)
{
    testkit::Frame frame = testkit::frame_for(frame_picture(), 3, 4, 10, 10);
    // The 4 extra bytes set T apart from the rows. Without them both would be 48, and a limit of
    // 51 could not show that T is checked by itself.
    frame.tags = {testkit::picture_tag(testkit::encode_picture(frame_picture(), Bytes(4, 9))),
                  testkit::alpha_tag(convtest::draw_map(4, 3, 4))};
    testkit::Hg3File file;
    file.frames.push_back(frame);
    const Bytes input = testkit::build_hg3(file);

    for (const SizeLimitCase& c : size_limit_cases) {
        SCOPED_TRACE(c.max_picture_bytes);
        const testkit::ConvertRun run = testkit::convert_bytes(input, c.edition, "dir/pic", c.max_picture_bytes);
        // An ASSERT, because the loop below reads one problem for each refused tag, in tag order.
        ASSERT_EQ(run.reporter.problems.size(), c.refused_tags.size())
            << convtest::describe_problems(run.reporter.problems);
        for (size_t i = 0; i < c.refused_tags.size(); ++i) {
            EXPECT_EQ(run.reporter.problems[i].where, "frame 0, tag " + std::to_string(c.refused_tags[i]));
            EXPECT_EQ(run.reporter.problems[i].status.error, kit::Error::too_large);
        }
        // A refusal costs only its own tag: at a limit of 47 the picture is refused and the
        // 12-byte map is still written. No row may list more than the frame's 2 tags, or this
        // unsigned difference would wrap.
        EXPECT_EQ(run.sink.order.size(), 2 - c.refused_tags.size());
        EXPECT_EQ(run.result, c.refused_tags.empty() ? kit::ConvertResult::clean : kit::ConvertResult::problems);
    }
}

} // namespace
