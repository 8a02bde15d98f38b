// zadero run as a program: its command line, its messages, its exit status
// and the files it leaves beside the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/encoder.h"

namespace {

using testkit::Bytes;
using testkit::text;
using testkit::zt_entry;
using testkit::ZtEntry;

// An entry whose stream does not inflate.
ZtEntry damaged(const std::string& name)
{
    ZtEntry entry;
    entry.name = name;
    entry.packed = text("no zlib stream here");
    entry.unpacked_size = 64;
    return entry;
}

using Zadero = e2e::ScratchTest;

TEST_F(Zadero, EmptyArchiveWritesNothingAndSucceeds)
{
    write("in/pack.zt", {});
    const e2e::Outcome outcome = run_here(ZADERO_PATH, {"in/pack.zt"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(listing("in"), std::set<std::string>{"pack.zt"});
}

TEST_F(Zadero, WritesEveryEntryBesideTheArchiveSilently)
{
    const Bytes png = testkit::sample_png();
    write("in/pack.zt", testkit::build_zt({zt_entry("readme.txt", text("hello\n")), zt_entry("img/ev01.png", png)}));
    const e2e::Outcome outcome = run_here(ZADERO_PATH, {"in/pack.zt"});

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(listing("in"), (std::set<std::string>{"pack.zt", "pack+000+readme.txt", "pack+001+img_ev01.png"}));
    EXPECT_EQ(read("in/pack+000+readme.txt"), text("hello\n"));
    EXPECT_EQ(read("in/pack+001+img_ev01.png"), png);
}

TEST_F(Zadero, ExistingOutputIsTruncated)
{
    write("pack+000+a.txt", Bytes(5000, 'o'));
    write("pack.zt", testkit::build_zt({zt_entry("a.txt", text("new"))}));
    EXPECT_EQ(run_here(ZADERO_PATH, {"pack.zt"}).status, 0);
    EXPECT_EQ(read("pack+000+a.txt"), text("new"));
}

TEST_F(Zadero, DamagedEntryIsReportedInOneLineAndLaterEntriesAreWritten)
{
    write("in/pack.zt",
          testkit::build_zt({zt_entry("a.txt", text("a")), damaged("bad.bin"), zt_entry("c.txt", text("c"))}));
    const e2e::Outcome outcome = run_here(ZADERO_PATH, {"in/pack.zt"});

    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err.rfind("in/pack.zt: entry 1 (bad.bin): ", 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(outcome.err.back(), '\n');
    EXPECT_EQ(listing("in"), (std::set<std::string>{"pack.zt", "pack+000+a.txt", "pack+002+c.txt"}));
}

TEST_F(Zadero, TruncatedEntryIsReportedInOneLineAndWritesNoFile)
{
    Bytes archive = testkit::build_zt({zt_entry("a.txt", text("a")), zt_entry("cut.txt", Bytes(300, 'x'))});
    archive.resize(archive.size() - 2);
    write("pack.zt", archive);
    const e2e::Outcome outcome = run_here(ZADERO_PATH, {"pack.zt"});

    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err.rfind("pack.zt: entry 1 (cut.txt): ", 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(listing(), (std::set<std::string>{"pack.zt", "pack+000+a.txt"}));
}

TEST_F(Zadero, OutputBlockedByADirectoryEndsTheRunAndKeepsEarlierFiles)
{
    write("pack.zt", testkit::build_zt({zt_entry("a.txt", text("a")), zt_entry("b.txt", text("b")),
                                        zt_entry("c.txt", text("c"))}));
    std::filesystem::create_directory(path("pack+001+b.txt"));
    const e2e::Outcome outcome = run_here(ZADERO_PATH, {"pack.zt"});

    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err, "Could not open pack+001+b.txt (Is a directory)\n");
    EXPECT_EQ(read("pack+000+a.txt"), text("a"));
    EXPECT_EQ(listing(), (std::set<std::string>{"pack.zt", "pack+000+a.txt", "pack+001+b.txt"}));
}

TEST_F(Zadero, ControlCharactersOfStoredNamesAreEscapedInMessages)
{
    write("pack.zt", testkit::build_zt({damaged("evil\x1b[2J\x07\\.txt")}));
    const e2e::Outcome outcome = run_here(ZADERO_PATH, {"pack.zt"});

    EXPECT_EQ(outcome.status, 255);
    EXPECT_NE(outcome.err.find("(evil\\x1B[2J\\x07\\.txt)"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(outcome.err.find('\x07'), std::string::npos);
}

// Stored names are bytes of the archive's own code page: Shift-JIS, as
// Japanese games write them, is not UTF-8 and shows as escapes, a C1 control
// too, while a UTF-8 name shows as it is.
TEST_F(Zadero, StoredNamesOutsideUtf8AndC1ControlsAreEscapedInMessages)
{
    write("pack.zt", testkit::build_zt({damaged("\x97\xa7\x82\xbf.png"), damaged("csi\xc2\x9b.txt"),
                                        damaged("\xe7\xab\x8b\xe3\x81\xa1.png")}));
    const e2e::Outcome outcome = run_here(ZADERO_PATH, {"pack.zt"});

    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err, "pack.zt: entry 0 (\\x97\\xA7\\x82\\xBF.png): stream does not inflate\n"
                           "pack.zt: entry 1 (csi\\xC2\\x9B.txt): stream does not inflate\n"
                           "pack.zt: entry 2 (\xe7\xab\x8b\xe3\x81\xa1.png): stream does not inflate\n");
}

TEST_F(Zadero, AbsurdDeclaredSizeNeedsNoMatchingMemory)
{
    if (e2e::address_sanitizer)
        GTEST_SKIP() << "an ASan build cannot run under an address-space limit";
    ZtEntry entry = zt_entry("four.bin", text("four"));
    entry.unpacked_size = 0xFFFFFFF0;
    write("pack.zt", testkit::build_zt({entry}));
    e2e::Limits limits;
    limits.address_space = uint64_t(64) << 20;
    const e2e::Outcome outcome = run_here(ZADERO_PATH, {"pack.zt"}, limits);

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(read("pack+000+four.bin"), text("four"));
}

} // namespace

namespace {

// An output name that is a second link to the archive is not written, and
// the walk goes on with the next entry.
TEST_F(Zadero, NeverWritesOverItsArchive)
{
    const Bytes archive = testkit::build_zt({zt_entry("a.txt", text("first")), zt_entry("b.txt", text("second"))});
    write("pack.zt", archive);
    ASSERT_EQ(::link(path("pack.zt").c_str(), path("pack+000+a.txt").c_str()), 0);

    const e2e::Outcome outcome = run_here(ZADERO_PATH, {"pack.zt"});
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err, "pack.zt: entry 0 (a.txt): output would overwrite the input; not written\n");
    EXPECT_EQ(read("pack.zt"), archive);
    EXPECT_EQ(read("pack+001+b.txt"), text("second"));
}

} // namespace

namespace {

// Under a file size limit (ulimit -f) the write fails as on a full disk: the
// program is not killed, the old file of the output's name stays whole and
// no partial file is left.
TEST_F(Zadero, WritePastTheFileSizeLimitIsReportedAndLeavesTheOldFile)
{
    write("pack.zt", testkit::build_zt({zt_entry("small.txt", text("small")),
                                        zt_entry("big.bin", testkit::pattern_bytes(5000))}));
    write("pack+001+big.bin", text("old"));
    e2e::Limits limits;
    limits.file_size = 1024;
    const e2e::Outcome outcome = run_here(ZADERO_PATH, {"pack.zt"}, limits);

    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err, "Could not write pack+001+big.bin (File too large)\n");
    EXPECT_EQ(read("pack+000+small.txt"), text("small"));
    EXPECT_EQ(read("pack+001+big.bin"), text("old"));
    EXPECT_EQ(listing(), (std::set<std::string>{"pack.zt", "pack+000+small.txt", "pack+001+big.bin"}));
}

// A stream that the deflate format does not allow: a fixed-code block whose
// length code is 286, a code the format reserves. zlib refuses it;
// libdeflate reads 286 as the length 258, the stream's checksum matches
// what it then gives, and it inflates. The two builds differ on such
// streams, as README.md says.
TEST_F(Zadero, ReservedLengthCodeInflatesWithLibdeflateOnly)
{
    const Bytes reserved_code = {0x78, 0x01, 0x63, 0x18, 0x03, 0x00, 0x01, 0x03, 0x00, 0x01};
    ZtEntry entry;
    entry.name = "zeros.bin";
    entry.packed = reserved_code;
    entry.unpacked_size = 259;
    write("pack.zt", testkit::build_zt({entry}));
    const e2e::Outcome outcome = run_here(ZADERO_PATH, {"pack.zt"});

    if (std::string(KIT_INFLATE_BACKEND) == "libdeflate") {
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(read("pack+000+zeros.bin"), Bytes(259, 0));
    } else {
        EXPECT_EQ(outcome.status, 255);
        EXPECT_EQ(outcome.err, "pack.zt: entry 0 (zeros.bin): stream does not inflate\n");
        EXPECT_EQ(listing(), std::set<std::string>{"pack.zt"});
    }
}

} // namespace
