// The walk over a ZT archive held in memory: which entries become files,
// under which names and with which bytes, and what is reported.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/strings.h"
#include "containers/entry_names.h"
#include "containers/zt_walk.h"
#include "extractor/extraction.h"
#include "tests/support/encoder.h"
#include "tests/support/memory_sink.h"

namespace {

using testkit::Bytes;
using testkit::text;
using testkit::zt_entry;
using testkit::ZtEntry;

// Builds small archives in memory with the test encoder, walks them, and compares the names, order
// and bytes of the files in the sink, the reported problems and the walk's own result. Most tests
// go through extract(), which gives each run a new sink and reporter, so nothing carries over from
// one case to the next. The failed-read test calls the walk itself because it needs another
// reader, and the path test checks the naming functions without an archive.
struct Extraction {
    // What the walk returned; the tests expect false wherever they expect a problem.
    bool clean = false;
    testkit::MemorySink sink;
    testkit::RecordingReporter reporter;
};

// The reader points into the caller's bytes and is gone when the call returns, so an archive built
// as a temporary in the argument lives long enough. The default prefix is the start of the
// expected names below.
Extraction extract(const Bytes& archive, const std::string& prefix = "dir/pack")
{
    Extraction run;
    kit::MemoryReader reader(archive.data(), archive.size());
    run.clean = kit::extract_zt_archive(reader, prefix, run.sink, run.reporter);
    return run;
}

// The stem loses only its last extension, so arc.old.zt gives arc.old, and the dot in the folder
// old.set cuts nothing off. The index is padded to at least three digits: 0 gives 000, 1000 stays
// 1000. Each separator in the stored name becomes one underscore, so two backslashes in a row give
// two; separators in the archive's own path stay.
TEST(ZtOutputPath, NamesEntriesAfterPrefixIndexAndFlattenedName)
{
    struct Case {
        const char* archive_path;
        int32_t entry_index;
        std::string stored_name;
        const char* expected;
    };
    const Case cases[] = {
        {"data\\bgm.zt", 0, "title.ogg", "data\\bgm+000+title.ogg"},
        {"data\\bgm.zt", 12, "se_click.wav", "data\\bgm+012+se_click.wav"},
        {"data\\bgm.zt", 1000, "ev.png", "data\\bgm+1000+ev.png"},
        {"arc.old.zt", 2, "a.txt", "arc.old+002+a.txt"},
        {"C:/old.set/pack", 3, "a.txt", "C:/old.set/pack+003+a.txt"},
        {"sys.zt", 5, "img/ev01.png", "sys+005+img_ev01.png"},
        {"sys.zt", 6, "", "sys+006+"},
        {"sys.zt", 7, "a\\b/c\\\\d", "sys+007+a_b_c__d"},
        // Only the separators change; dots, spaces and other bytes stay.
        {"sys.zt", 8, "..\x01 x.y", "sys+008+..\x01 x.y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive_path + std::string(" / ") + c.stored_name);
        EXPECT_EQ(kit::zt_output_path(kit::path_stem(c.archive_path, false), c.entry_index, c.stored_name),
                  c.expected);
    }
}

// The second entry is found only if the walk moves on by exactly the packed length of the first.
TEST(ZtExtraction, WritesEveryEntryInflatedInArchiveOrder)
{
    const Bytes first = text("first entry\n");
    const Bytes second = testkit::sample_png();
    const Extraction run = extract(testkit::build_zt({zt_entry("a.txt", first), zt_entry("b.png", second)}));

    EXPECT_TRUE(run.clean);
    EXPECT_TRUE(run.reporter.problems.empty());
    EXPECT_EQ(run.sink.order, (std::vector<std::string>{"dir/pack+000+a.txt", "dir/pack+001+b.png"}));
    EXPECT_EQ(run.sink.files.at("dir/pack+000+a.txt"), first);
    EXPECT_EQ(run.sink.files.at("dir/pack+001+b.png"), second);
}

// The empty entry uses up index 1, so the file after it is numbered 002, not 001.
TEST(ZtExtraction, EntryWithoutDataCountsButWritesNothing)
{
    // The empty entry declares an unpacked size; were any bytes read for it,
    // the third header would be read out of place.
    ZtEntry empty;
    empty.name = "empty.bin";
    // A declared size with no packed data is not an error: the run must still be clean.
    empty.unpacked_size = 4096;
    const Bytes last = text("after the empty entry");
    const Extraction run =
        extract(testkit::build_zt({zt_entry("a.txt", text("a")), empty, zt_entry("c.txt", last)}));

    EXPECT_TRUE(run.clean);
    EXPECT_EQ(run.sink.order, (std::vector<std::string>{"dir/pack+000+a.txt", "dir/pack+002+c.txt"}));
    EXPECT_EQ(run.sink.files.at("dir/pack+002+c.txt"), last);
}

// Both kinds of separator are replaced, while the slash in the prefix stays.
TEST(ZtExtraction, SeparatorsInStoredNamesKeepTheFileBesideTheArchive)
{
    const Extraction run = extract(testkit::build_zt({zt_entry("sub/dir\\file.txt", text("x"))}));
    EXPECT_EQ(run.sink.order, std::vector<std::string>{"dir/pack+000+sub_dir_file.txt"});
}

TEST(ZtExtraction, NameFieldWithoutNulIsAll260Bytes)
{
    // The name runs into the size fields' neighbourhood: they must still be
    // read from their own offsets.
    std::string name(259, 'n');
    // A last byte unlike the others shows whether the 260th byte was dropped, as it would be if
    // the field were taken to end in a NUL.
    name += 'z';
    const Bytes content = text("long-named entry");
    // The second entry shows that the packed size after the full name field was read correctly,
    // since the walk needs it to reach the next header.
    const Extraction run = extract(testkit::build_zt({zt_entry(name, content), zt_entry("next", text("n"))}));

    EXPECT_TRUE(run.clean);
    ASSERT_EQ(run.sink.order.size(), 2u);
    EXPECT_EQ(run.sink.order[0], "dir/pack+000+" + name);
    EXPECT_EQ(run.sink.files.at("dir/pack+000+" + name), content);
    EXPECT_EQ(run.sink.order[1], "dir/pack+001+next");
}

// A thousand entries without data use up indexes 0 to 999 and write nothing, so the only file gets
// index 1000.
TEST(ZtExtraction, IndexOf1000IsWrittenWithAllItsDigits)
{
    std::vector<ZtEntry> entries(1000);
    for (ZtEntry& entry : entries)
        entry.name = "skipped";
    entries.push_back(zt_entry("ev.png", text("png")));
    const Extraction run = extract(testkit::build_zt(entries));

    EXPECT_TRUE(run.clean);
    EXPECT_EQ(run.sink.order, std::vector<std::string>{"dir/pack+1000+ev.png"});
}

TEST(ZtExtraction, FewerThanAHeaderOfTrailingBytesEndTheWalkQuietly)
{
    struct Case {
        size_t entries;
        size_t trailing;
    };
    // A header is 16 + 260 + 4 + 4 = 284 bytes, so 283 is the longest tail that cannot hold one.
    // The case of 0 and 0 is an empty archive, which is clean and gives no files.
    const Case cases[] = {{0, 0}, {0, 1}, {0, 283}, {1, 1}, {1, 283}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries, " << c.trailing << " trailing bytes");
        std::vector<ZtEntry> entries;
        if (c.entries)
            entries.push_back(zt_entry("a.txt", text("a")));
        Bytes archive = testkit::build_zt(entries);
        // Tail bytes that would look like a header with data if read as one.
        Bytes tail = testkit::build_zt({zt_entry("tail.txt", text("tail"))});
        // Keeps only the first bytes of a valid entry, at most 283 of them, so even its header is
        // never whole.
        tail.resize(c.trailing);
        archive.insert(archive.end(), tail.begin(), tail.end());

        const Extraction run = extract(archive);
        EXPECT_TRUE(run.clean);
        EXPECT_TRUE(run.reporter.problems.empty());
        // The tail must add no file of its own.
        EXPECT_EQ(run.sink.order.size(), c.entries);
    }
}

// The sink's files are looked up by name, so without the index the two entries would share one
// name.
TEST(ZtExtraction, EntriesWithTheSameNameAreToldApartByIndex)
{
    const Extraction run =
        extract(testkit::build_zt({zt_entry("same.txt", text("one")), zt_entry("same.txt", text("two"))}));
    EXPECT_EQ(run.sink.files.at("dir/pack+000+same.txt"), text("one"));
    EXPECT_EQ(run.sink.files.at("dir/pack+001+same.txt"), text("two"));
}

TEST(ZtExtraction, FileHasTheInflatedLengthNotTheDeclaredOne)
{
    const Bytes content = text("four");
    // 0xFFFFFFF0 must not become an allocation of that size: the stream
    // cannot inflate to more than 1032 times its packed length.
    for (const uint32_t declared : {5u, 4096u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(declared);
        ZtEntry entry = zt_entry("e.bin", content);
        // Changes only the declared size; the stream still inflates to 4 bytes. All three values
        // are larger than that, as a smaller one is an error.
        entry.unpacked_size = declared;
        const Extraction run = extract(testkit::build_zt({entry}));
        EXPECT_TRUE(run.clean);
        EXPECT_EQ(run.sink.files.at("dir/pack+000+e.bin"), content);
    }
}

// The bad entry stands between two good ones. It must give one problem and no file, and the walk
// must still find c.txt behind it under index 2.
TEST(ZtExtraction, EntryThatDoesNotInflateIsReportedAndTheWalkGoesOn)
{
    struct Case {
        const char* what;
        ZtEntry bad;
        kit::Error reason;
    };
    ZtEntry garbage;
    garbage.name = "bad.bin";
    garbage.packed = text("this is not a zlib stream");
    garbage.unpacked_size = 100;
    ZtEntry cut = zt_entry("bad.bin", Bytes(1000, 'c'));
    cut.packed.resize(cut.packed.size() - 3); // loses its end and checksum
    ZtEntry overflowing = zt_entry("bad.bin", Bytes(100, 'o'));
    // One less than the 100 bytes that the stream holds, the smallest excess there is.
    overflowing.unpacked_size = 99;
    ZtEntry nothing_declared = zt_entry("bad.bin", Bytes(1, 'o'));
    // Zero is a real limit here, not a sign that the size is unknown.
    nothing_declared.unpacked_size = 0;
    const Case cases[] = {
        {"garbage", garbage, kit::Error::stream_damaged},
        {"stream without its end", cut, kit::Error::stream_damaged},
        {"one byte more than declared", overflowing, kit::Error::stream_exceeds_declared_size},
        {"data where none is declared", nothing_declared, kit::Error::stream_exceeds_declared_size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Extraction run =
            extract(testkit::build_zt({zt_entry("a.txt", text("a")), c.bad, zt_entry("c.txt", text("c"))}));

        EXPECT_FALSE(run.clean);
        // Stops the case here if the count is wrong, because the next line indexes the first
        // problem.
        ASSERT_EQ(run.reporter.problems.size(), 1u);
        const kit::Problem& problem = run.reporter.problems[0];
        // The index in a report is not padded, unlike the one in a file name.
        EXPECT_EQ(problem.where, "entry 1 (bad.bin)");
        EXPECT_EQ(problem.status.error, c.reason);
        EXPECT_EQ(run.sink.order, (std::vector<std::string>{"dir/pack+000+a.txt", "dir/pack+002+c.txt"}));
    }
}

TEST(ZtExtraction, ArchiveEndingInsideAnEntrysDataIsReportedAndEndsTheWalk)
{
    const ZtEntry cut = zt_entry("cut.txt", Bytes(500, 'x'));
    const Bytes whole = testkit::build_zt({zt_entry("a.txt", text("a")), cut});
    // The cut entry is the last one, so its packed data starts its own length before the end of
    // the archive.
    const size_t cut_data = whole.size() - cut.packed.size();
    const Bytes later = testkit::build_zt({zt_entry("later.txt", text("later"))});

    // A complete entry where the data should go on: once the declared size
    // cannot be met, the walk must not take it for the next header.
    Bytes past_end(whole.begin(), whole.begin() + long(cut_data));
    past_end.insert(past_end.end(), later.begin(), later.end());
    // The packed size is the first of the two 32-bit fields that end the header, hence 8 bytes
    // before the data. It is set to one more than the bytes that follow, so the data falls short
    // by a single byte.
    testkit::set_le32(past_end, cut_data - 8, uint32_t(later.size() + 1));

    struct Case {
        const char* what;
        Bytes archive;
    };
    const Case cases[] = {
        {"cut after one data byte", Bytes(whole.begin(), whole.begin() + long(cut_data) + 1)},
        {"cut one byte short", Bytes(whole.begin(), whole.end() - 1)},
        {"declared size past the end", past_end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Extraction run = extract(c.archive);
        EXPECT_FALSE(run.clean);
        ASSERT_EQ(run.reporter.problems.size(), 1u);
        EXPECT_EQ(run.reporter.problems[0].where, "entry 1 (cut.txt)");
        EXPECT_EQ(run.reporter.problems[0].status.error, kit::Error::archive_truncated);
        // Nothing is written for the cut entry, not even in part, and later.txt must not appear.
        EXPECT_EQ(run.sink.order, std::vector<std::string>{"dir/pack+000+a.txt"});
    }
}

} // namespace

namespace {

// A read that fails (an I/O error) ends the walk with one problem that
// names it, inside an entry's packed bytes as at its header; the entries
// before stay written.
TEST(ZtExtraction, FailedReadIsReportedOnceAndEndsTheWalk)
{
    const Bytes archive = testkit::build_zt({zt_entry("a.txt", text("first")), zt_entry("b.txt", text("second")),
                                              zt_entry("c.txt", text("third"))});
    // Entries lie back to back, so the size of an archive with only the first entry is the offset
    // of the second one's header.
    const size_t second_entry = testkit::build_zt({zt_entry("a.txt", text("first"))}).size();
    // The three offsets are the first byte of the second header, a byte inside its name field (16
    // to 275), and the third byte of its packed data.
    for (const size_t fail_at : {second_entry, second_entry + 100, second_entry + kit::ZT_ENTRY_HEADER_SIZE + 2}) {
        SCOPED_TRACE(fail_at);
        testkit::FailingReader reader(archive, fail_at, EIO);
        Extraction run;
        run.clean = kit::extract_zt_archive(reader, "dir/pack", run.sink, run.reporter);
        EXPECT_FALSE(run.clean);
        ASSERT_EQ(run.reporter.problems.size(), 1u);
        EXPECT_EQ(run.reporter.problems[0].status.error, kit::Error::read_failed);
        // The system's error code must come through unchanged from the reader to the report.
        EXPECT_EQ(run.reporter.problems[0].status.system_error, EIO);
        // c.txt is intact in the archive, so its absence shows that the walk stopped, unlike after
        // an entry that merely fails to inflate.
        EXPECT_EQ(run.sink.order, std::vector<std::string>{"dir/pack+000+a.txt"});
    }
}

} // namespace
