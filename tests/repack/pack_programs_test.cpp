// rorerar-pack and zadero-pack run as programs: the way back from rorerar
// and zadero, their command lines, messages, exit status and the files
// they write.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/encoder.h"

namespace {

using testkit::Bytes;

using PackPrograms = e2e::ScratchTest;

// One 12 x 6 picture of 3 bytes a pixel at 8,4 on a 30 x 20 canvas, followed by an embedded PNG
// file. It converts to ev01+x8y4.bmp and ev01+001+x8y4.png. Each call has to build the same bytes,
// since the tests compare files on disk with a second call.
Bytes container()
{
    testkit::Frame frame = testkit::frame_for(testkit::draw_picture(12, 6, 3, 4), 8, 4, 30, 20);
    frame.tags.push_back(testkit::blob_tag(testkit::sample_png(), "thumb"));
    return testkit::build_hg3({false, {frame}});
}

// The first pixel byte of a BMP file, one bit flipped.
void flip_first_pixel(Bytes& bmp)
{
    // Bytes 10 and 11 are the low half of the little-endian offset of the pixels, enough for a
    // header this small. Flipping a bit leaves the file's size and header as they were, so it is
    // still a well-formed picture.
    bmp[bmp[10] | (bmp[11] << 8)] ^= 1;
}

TEST_F(PackPrograms, NothingEditedWritesNothingAndAllWritesTheOriginal)
{
    write("game/cg/ev01.hg3", container());
    ASSERT_EQ(run_here(RORERAR_PATH, {"-o", "work", "--png", "game"}).status, 0);
    // The folders under game are looked up again under work, which is why both programs are given
    // the same input folder.
    const e2e::Outcome nothing = run_here(RORERAR_PACK_PATH, {"--from", "work", "-o", "patch", "game"});
    EXPECT_EQ(nothing.status, 0) << nothing.err;
    EXPECT_EQ(nothing.out + nothing.err, "");
    EXPECT_TRUE(listing("patch").empty());

    // With --all the container is written although no item changed. Its path below game is kept
    // below patch, without game itself.
    const e2e::Outcome all = run_here(RORERAR_PACK_PATH, {"--all", "--from", "work", "-o", "patch", "game"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(read("patch/cg/ev01.hg3"), read("game/cg/ev01.hg3"));
}

// The workflow: extract, edit, repack; the container converts to the edit.
TEST_F(PackPrograms, AnEditedPictureGoesBack)
{
    write("game/cg/ev01.hg3", container());
    ASSERT_EQ(run_here(RORERAR_PATH, {"-o", "work", "game"}).status, 0);
    Bytes bmp = read("work/cg/ev01+x8y4.bmp");
    flip_first_pixel(bmp);
    write("work/cg/ev01+x8y4.bmp", bmp);

    const e2e::Outcome packed = run_here(RORERAR_PACK_PATH, {"-v", "--from", "work", "-o", "patch", "game"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.out, "game/cg/ev01.hg3: +x8y4 replaced (picture, 12 x 6, 24 bits)\n");
    EXPECT_EQ(packed.err, "");
    // The repacked container is checked by converting it, since the newly compressed pixels need
    // not match the original's compressed bytes.
    ASSERT_EQ(run_here(RORERAR_PATH, {"-o", "check", "patch"}).status, 0);
    EXPECT_EQ(read("check/cg/ev01+x8y4.bmp"), bmp);
    EXPECT_EQ(read("check/cg/ev01+001+x8y4.png"), read("work/cg/ev01+001+x8y4.png"));
    // The original is untouched.
    EXPECT_EQ(read("game/cg/ev01.hg3"), container());
}

TEST_F(PackPrograms, AnEditedEntryGoesBack)
{
    write("data.zt", testkit::build_zt({testkit::zt_entry("script/01.txt", testkit::text("hello\n")),
                                        testkit::zt_entry("bgm.ogg", testkit::pattern_bytes(3000))}));
    ASSERT_EQ(run_here(ZADERO_PATH, {"-o", "work", "data.zt"}).status, 0);
    // The new text has 8 bytes where the old had 6, so the entry changes its size and the one
    // behind it has to survive being moved. The slash of script/01.txt is an underscore in the
    // output's name.
    write("work/data+000+script_01.txt", testkit::text("bonjour\n"));
    const e2e::Outcome packed = run_here(ZADERO_PACK_PATH, {"-v", "--from", "work", "-o", "patch", "data.zt"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.out, "data.zt: +000+script_01.txt replaced (entry, 8 bytes)\n");
    ASSERT_EQ(run_here(ZADERO_PATH, {"-o", "check", "patch/data.zt"}).status, 0);
    EXPECT_EQ(read("check/data+000+script_01.txt"), testkit::text("bonjour\n"));
    EXPECT_EQ(read("check/data+001+bgm.ogg"), read("work/data+001+bgm.ogg"));
}

// A refusal keeps its container from being written; the others are.
TEST_F(PackPrograms, ARefusedFileKeepsItsContainerOnly)
{
    write("game/a.hg3", container());
    write("game/b.hg3", container());
    ASSERT_EQ(run_here(RORERAR_PATH, {"-o", "work", "game"}).status, 0);
    // a.hg3 gets a file that is no picture. b.hg3 gets a valid edit and a stray file: its item 001
    // is the PNG file, so a .bmp of that number matches nothing.
    write("work/a+x8y4.bmp", testkit::text("not a picture"));
    Bytes bmp = read("work/b+x8y4.bmp");
    flip_first_pixel(bmp);
    write("work/b+x8y4.bmp", bmp);
    write("work/b+001+x8y4.bmp", testkit::text("no such item"));

    const e2e::Outcome packed = run_here(RORERAR_PACK_PATH, {"--from", "work", "-o", "patch", "game"});
    // The status is 255 even though b.hg3 was written; a caller cannot tell from it that some
    // containers succeeded.
    EXPECT_EQ(packed.status, 255);
    EXPECT_EQ(packed.err, "game/a.hg3: work/a+x8y4.bmp: edited file refused (not a PNG or BMP file); container not "
                          "repacked\ngame/b.hg3: work/b+001+x8y4.bmp: file matches no item of the container; not added\n");
    EXPECT_EQ(listing("patch"), std::set<std::string>{"b.hg3"});
}

TEST_F(PackPrograms, WrongUses)
{
    write("game/a.hg3", container());
    struct Case {
        std::vector<std::string> arguments;
        std::string first_line;
    };
    // In the second case the input is a file, so its output would be game/a.hg3, the input itself.
    // The check at the end of the test shows that it was not overwritten.
    const Case cases[] = {
        {{"game"}, "no output folder given (-o DIR) (see rorerar-pack --help)"},
        {{"-o", "game", "game/a.hg3"}, "the output folder game would replace the input game/a.hg3 (see rorerar-pack --help)"},
        {{"--level", "13", "-o", "p", "game"}, "option --level needs a number from 1 to 12, not \"13\" (see rorerar-pack --help)"},
    };
    for (const Case& c : cases) {
        const e2e::Outcome outcome = run_here(RORERAR_PACK_PATH, c.arguments);
        EXPECT_EQ(outcome.status, 255);
        // Only the first line is compared, so whatever follows it does not matter here.
        EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), c.first_line);
    }
    EXPECT_EQ(read("game/a.hg3"), container());
    // No x.zt exists in the scratch folder, so the option must be refused before the input is
    // opened.
    const e2e::Outcome canvas = run_here(ZADERO_PACK_PATH, {"--canvas", "-o", "p", "x.zt"});
    EXPECT_EQ(canvas.err.substr(0, canvas.err.find('\n')), "unknown option \"--canvas\" (see zadero-pack --help)");
}

} // namespace
