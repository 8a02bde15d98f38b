// What the programs do with a name that already exists where an output
// goes: they replace it with a new file, never write through it. Links
// are replaced and their targets left alone, read-only files are replaced
// as new files (as tar does), another hard link keeps the old contents,
// and a folder that is not writable refuses every output.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/encoder.h"

namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::text;
using testkit::zt_entry;

using ReplacedOutputs = e2e::ScratchTest;

// A link planted under an output's name, to a file outside the folder or
// to nothing: the link goes, the file outside stays as it was, and the
// dangling link's target is not created.
TEST_F(ReplacedOutputs, LinksUnderOutputNamesAreReplacedAndTheirTargetsLeftAlone)
{
    write("outside/victim.txt", text("keep me"));
    write("in/pack.zt", testkit::build_zt({zt_entry("a.txt", text("first")), zt_entry("b.txt", text("second"))}));
    ASSERT_EQ(::symlink("../outside/victim.txt", path("in/pack+000+a.txt").c_str()), 0);
    ASSERT_EQ(::symlink("../outside/made_through_a_link.txt", path("in/pack+001+b.txt").c_str()), 0);

    const e2e::Outcome outcome = run_here(ZADERO_PATH, {"in/pack.zt"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(read("outside/victim.txt"), text("keep me"));
    EXPECT_EQ(listing("outside"), std::set<std::string>{"victim.txt"});
    EXPECT_EQ(listing("in"), (std::set<std::string>{"pack.zt", "pack+000+a.txt", "pack+001+b.txt"}));
    for (const char* name : {"in/pack+000+a.txt", "in/pack+001+b.txt"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path(name)))) << name;
    EXPECT_EQ(read("in/pack+000+a.txt"), text("first"));
    EXPECT_EQ(read("in/pack+001+b.txt"), text("second"));
}

// A read-only output is replaced by a new file with a new file's
// permissions; a second hard link to the old file keeps its contents.
TEST_F(ReplacedOutputs, ReadOnlyFileIsReplacedAndAnotherHardLinkKeepsTheOldContents)
{
    const testkit::Picture picture = testkit::draw_picture(6, 4, 4, 3);
    write("pic.hg3", testkit::build_hg3({false, {testkit::frame_for(picture)}}));
    write("pic.bmp", text("old picture"));
    ASSERT_EQ(::link(path("pic.bmp").c_str(), path("kept.bmp").c_str()), 0);
    ASSERT_EQ(::chmod(path("pic.bmp").c_str(), 0444), 0);

    const e2e::Outcome outcome = run_here(RORERAR_PATH, {"pic.hg3"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read("kept.bmp"), text("old picture"));
    EXPECT_NE(read("pic.bmp"), text("old picture"));
    struct stat info;
    ASSERT_EQ(::stat(path("pic.bmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_NE(info.st_mode & 0200, 0u) << "the new file is not read-only";
    EXPECT_EQ(listing(), (std::set<std::string>{"pic.hg3", "pic.bmp", "kept.bmp"}));
}

// The guard of the input compares the output's name itself with the input:
// a symbolic link to the input under an output's name is replaced like any
// other link, and the input is untouched.
TEST_F(ReplacedOutputs, LinkToTheInputIsReplacedAndTheInputIsUntouched)
{
    const Bytes input = testkit::build_hg3({false, {testkit::frame_for(testkit::draw_picture(6, 4, 4, 1))}});
    write("one.hg3", input);
    ASSERT_EQ(::symlink("one.hg3", path("one.bmp").c_str()), 0);

    const e2e::Outcome outcome = run_here(RORERAR_1_03_PATH, {"one.hg3"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read("one.hg3"), input);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("one.bmp"))));
    EXPECT_EQ(listing(), (std::set<std::string>{"one.hg3", "one.bmp"}));
}

// The new file is made in the output's folder, so a folder that is not
// writable refuses the output even where the file in it is writable.
TEST_F(ReplacedOutputs, FolderThatIsNotWritableRefusesOutputs)
{
    write("in/pack.zt", testkit::build_zt({zt_entry("a.txt", text("new"))}));
    write("in/pack+000+a.txt", text("old"));
    ASSERT_EQ(::chmod(path("in/pack+000+a.txt").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(path("in/pack.zt").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(path("in").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(scratch_.root().c_str(), 0755), 0); // for the unprivileged user
    e2e::Limits limits;
    limits.unprivileged = true;

    const e2e::Outcome outcome = run_here(ZADERO_PATH, {"in/pack.zt"}, limits);
    ::chmod(path("in").c_str(), 0755);
    if (::geteuid() == 0 && (outcome.status == 125 || outcome.status == 127))
        GTEST_SKIP() << "the user nobody cannot run the programs of this build (status " << outcome.status << ")";
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err, "Could not open in/pack+000+a.txt (Permission denied)\n");
    EXPECT_EQ(read("in/pack+000+a.txt"), text("old"));
    EXPECT_EQ(listing("in"), (std::set<std::string>{"pack.zt", "pack+000+a.txt"}));
}

// In a sticky folder (as /tmp is) only a file's owner may replace it: the
// new output is written in full and then refused its name. The message
// says that the replacing failed, the old file stays and nothing of the
// new one is left.
TEST_F(ReplacedOutputs, AnotherUsersFileInAStickyFolderIsNotReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the program as another user than the file's owner";
    write("st/pack.zt", testkit::build_zt({zt_entry("a.txt", text("new")), zt_entry("b.txt", text("never"))}));
    write("st/pack+000+a.txt", text("root's own"));
    ASSERT_EQ(::chmod(path("st/pack.zt").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(path("st/pack+000+a.txt").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(path("st").c_str(), 01777), 0);
    ASSERT_EQ(::chmod(scratch_.root().c_str(), 0755), 0);
    e2e::Limits limits;
    limits.unprivileged = true;

    const e2e::Outcome outcome = run_here(ZADERO_PATH, {"st/pack.zt"}, limits);
    if (outcome.status == 125 || outcome.status == 127)
        GTEST_SKIP() << "the user nobody cannot run the programs of this build (status " << outcome.status << ")";
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err, "Could not replace st/pack+000+a.txt (Operation not permitted)\n");
    EXPECT_EQ(read("st/pack+000+a.txt"), text("root's own"));
    EXPECT_EQ(listing("st"), (std::set<std::string>{"pack.zt", "pack+000+a.txt"}));
}

} // namespace
