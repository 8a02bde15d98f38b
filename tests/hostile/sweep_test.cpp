// Every truncation of a valid multi-frame HG-3 file and of a valid ZT
// archive, and bytes of both changed at a few hundred seeded places: every
// run ends cleanly, and a truncated file is never taken for a whole one.
// A cut file gives exactly the outputs of the items that lie wholly before
// the cut, each byte for byte as the whole file gives it, and nothing else.
// The full sweeps run in memory; a sample runs through the built programs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/hostile/process.h"
#include "tests/support/encoder.h"
#include "tests/support/memory_sink.h"

namespace {

using testkit::Bytes;

testkit::Hg3File multi_frame_file()
{
    testkit::Hg3File file;
    file.numbered = true;
    const testkit::Picture first = testkit::draw_picture(12, 8, 4, 7);
    testkit::Frame frame = testkit::frame_for(first, 3, 2);
    Bytes map(12 * 8);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = uint8_t(i * 29);
    frame.tags.push_back(testkit::alpha_tag(map));
    frame.tags.push_back(testkit::blob_tag(testkit::sample_jpeg()));
    frame.tags.push_back(testkit::blob_tag(testkit::sample_png(), "png"));
    file.frames.push_back(frame);
    file.frames.push_back(testkit::frame_for(testkit::draw_picture(10, 6, 3, 8), uint32_t(-2), 1, 8, 5));
    file.frames.push_back(testkit::frame_for(testkit::draw_picture(5, 4, 1, 9)));
    return file;
}

std::vector<testkit::ZtEntry> archive_entries()
{
    testkit::ZtEntry empty = testkit::zt_entry("empty.txt", {});
    empty.packed.clear();
    return {testkit::zt_entry("bgm/title.ogg", testkit::draw_picture(16, 8, 2, 1).pixels), empty,
            testkit::zt_entry("se\\click.wav", {'c', 'l', 'i', 'c', 'k'}),
            testkit::zt_entry("voice.ogg", testkit::draw_picture(9, 9, 3, 2).pixels)};
}

// A cut of the HG-3 file is a whole file of its first k frames when it
// falls from the end of frame k (for k = 0, of the 20-byte leading block) to
// where the next frame's "stdinfo" name would begin: after frame 0 an 8-byte
// frame header comes first. A cut inside the name cuts that frame.
// Returns k + 1, or 0 for a real truncation.
size_t whole_frames_at(const std::vector<size_t>& frame_ends, size_t length)
{
    constexpr size_t leading_block = 20;
    if (length == leading_block)
        return 1;
    for (size_t k = 1; k < frame_ends.size(); ++k)
        if (length >= frame_ends[k - 1] && length <= frame_ends[k - 1] + 8)
            return k + 1;
    return 0;
}

// A cut of the archive is a whole archive of its first k entries when fewer
// than 284 bytes of the next entry's header remain. Returns k + 1, or 0.
size_t whole_entries_at(const std::vector<size_t>& entry_ends, size_t length)
{
    for (size_t k = 0; k < entry_ends.size(); ++k) {
        const size_t start = k == 0 ? 0 : entry_ends[k - 1];
        if (length >= start && length < start + 284)
            return k + 1;
    }
    return 0;
}

Bytes cut(const Bytes& bytes, size_t length) { return Bytes(bytes.begin(), bytes.begin() + long(length)); }

// xorshift32, so that the changed places are the same on every run.
struct Places {
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // The file with one byte changed to another value; also the place.
    Bytes flip(const Bytes& bytes, size_t& place)
    {
        Bytes changed = bytes;
        place = next() % changed.size();
        changed[place] ^= uint8_t(1 + next() % 255);
        return changed;
    }
};

testkit::RecordingReporter extract_bytes(const Bytes& archive, testkit::MemorySink& sink)
{
    kit::MemoryReader reader(archive.data(), archive.size());
    testkit::RecordingReporter reporter;
    kit::extract_zt_archive(reader, "dir/pack", sink, reporter);
    return reporter;
}

class Hg3Sweep : public testing::Test {
protected:
    void SetUp() override
    {
        file = multi_frame_file();
        bytes = testkit::build_hg3(file);
        for (size_t k = 1; k <= file.frames.size(); ++k) {
            testkit::Hg3File prefix = file;
            prefix.frames.resize(k);
            frame_ends.push_back(testkit::build_hg3(prefix).size());
        }
        ASSERT_EQ(frame_ends.back(), bytes.size());
        // Where each tag ends: the file cut after it, whose last tag then
        // says that none follows, has the same length.
        for (size_t f = 0; f < file.frames.size(); ++f) {
            for (size_t t = 1; t <= file.frames[f].tags.size(); ++t) {
                testkit::Hg3File prefix = file;
                prefix.frames.resize(f + 1);
                prefix.frames[f].tags.resize(t);
                tag_ends.push_back(testkit::build_hg3(prefix).size());
            }
        }
        for (const kit::Edition edition : {kit::Edition::v1_04, kit::Edition::v1_03}) {
            testkit::ConvertRun whole = testkit::convert_bytes(bytes, edition);
            ASSERT_EQ(whole.result, kit::ConvertResult::clean);
            // Every tag of the file has one output, in the order of the tags.
            ASSERT_EQ(whole.sink.order.size(), tag_ends.size());
            whole_outputs.push_back(whole.sink);
        }
    }

    // The outputs of the whole file's tags that end at or before length.
    std::map<std::string, Bytes> outputs_before(size_t edition_index, size_t length) const
    {
        const testkit::MemorySink& whole = whole_outputs[edition_index];
        std::map<std::string, Bytes> files;
        for (size_t i = 0; i < tag_ends.size() && tag_ends[i] <= length; ++i)
            files[whole.order[i]] = whole.files.at(whole.order[i]);
        return files;
    }

    testkit::Hg3File file;
    Bytes bytes;
    std::vector<size_t> frame_ends;
    std::vector<size_t> tag_ends;
    std::vector<testkit::MemorySink> whole_outputs; // 1.04, then 1.03
};

TEST_F(Hg3Sweep, EveryTruncationIsReportedUnlessItEndsBetweenFrames)
{
    const kit::Edition editions[] = {kit::Edition::v1_04, kit::Edition::v1_03};
    for (size_t e = 0; e < 2; ++e) {
        const kit::Edition edition = editions[e];
        for (size_t length = 0; length < bytes.size(); ++length) {
            const testkit::ConvertRun run = testkit::convert_bytes(cut(bytes, length), edition);
            EXPECT_EQ(run.sink.files, outputs_before(e, length)) << "length " << length;
            const size_t whole_frames = whole_frames_at(frame_ends, length);
            if (whole_frames == 0) {
                EXPECT_NE(run.result, kit::ConvertResult::clean) << "length " << length;
                continue;
            }
            // A shorter whole file: exactly the outputs of its frames.
            testkit::Hg3File prefix = file;
            prefix.frames.resize(whole_frames - 1);
            const testkit::ConvertRun shorter = testkit::convert_bytes(testkit::build_hg3(prefix), edition);
            EXPECT_EQ(run.result, kit::ConvertResult::clean) << "length " << length;
            EXPECT_EQ(run.sink.files, shorter.sink.files) << "length " << length;
        }
    }
}

TEST_F(Hg3Sweep, ChangedBytesEndEveryRunWithAnAnswer)
{
    Places places{12345};
    for (int i = 0; i < 300; ++i) {
        size_t place = 0;
        const Bytes changed = places.flip(bytes, place);
        for (const kit::Edition edition : {kit::Edition::v1_04, kit::Edition::v1_03}) {
            const testkit::ConvertRun run = testkit::convert_bytes(changed, edition);
            // Problems are reported exactly when the result says so, each
            // with its place.
            EXPECT_EQ(run.result == kit::ConvertResult::problems, !run.reporter.problems.empty()) << place;
            for (const kit::Problem& problem : run.reporter.problems)
                EXPECT_FALSE(problem.where.empty()) << place;
        }
    }
}

// The programs on a sample of the same inputs, writing BMP and PNG files: a
// truncated file gives -1 and one line that names it; a changed one never
// ends in a signal.
TEST_F(Hg3Sweep, ProgramsEndCleanlyOnASample)
{
    testkit::ScratchDir dir{"kit-hostile"};
    const std::string input = dir.path("sweep.hg3");
    for (size_t length = 1; length < bytes.size(); length += 61) {
        if (whole_frames_at(frame_ends, length) != 0)
            continue;
        testkit::write_file(input, cut(bytes, length));
        for (const hostile::Program program : {hostile::Program::rorerar_1_04, hostile::Program::rorerar_1_03})
            for (const hostile::OutputForm& form : hostile::output_forms()) {
                SCOPED_TRACE(std::string(hostile::program_name(program)) + ", " + form.name);
                const e2e::Outcome run = hostile::run_program(hostile::program_path(program), input, 0, form.options);
                ASSERT_TRUE(run.exited()) << "length " << length << ": signal " << run.signal();
                EXPECT_EQ(run.status, 255) << "length " << length;
                const std::vector<std::string> lines = hostile::lines_of(run.err);
                ASSERT_EQ(lines.size(), 1u) << "length " << length << ": " << run.err;
                EXPECT_EQ(lines[0].rfind(input + ": ", 0), 0u) << lines[0];
            }
    }
    Places places{777};
    for (int i = 0; i < 16; ++i) {
        size_t place = 0;
        const Bytes changed = places.flip(bytes, place);
        for (const hostile::OutputForm& form : hostile::output_forms()) {
            SCOPED_TRACE(form.name);
            dir.clear();
            testkit::write_file(input, changed);
            const e2e::Outcome run = hostile::run_program(RORERAR_PATH, input, 0, form.options);
            ASSERT_TRUE(run.exited()) << "place " << place << ": signal " << run.signal();
            EXPECT_TRUE(run.status == 0 || run.status == 255) << "place " << place;
            EXPECT_EQ(run.status == 0, run.err.empty()) << "place " << place;
        }
    }
}

class ZtSweep : public testing::Test {
protected:
    void SetUp() override
    {
        entries = archive_entries();
        bytes = testkit::build_zt(entries);
        for (size_t k = 1; k <= entries.size(); ++k)
            entry_ends.push_back(testkit::build_zt({entries.begin(), entries.begin() + long(k)}).size());
        ASSERT_EQ(entry_ends.back(), bytes.size());
    }

    std::vector<testkit::ZtEntry> entries;
    Bytes bytes;
    std::vector<size_t> entry_ends;
};

TEST_F(ZtSweep, EveryTruncationIsReportedUnlessItEndsBetweenEntries)
{
    for (size_t length = 0; length < bytes.size(); ++length) {
        testkit::MemorySink sink;
        const testkit::RecordingReporter reporter = extract_bytes(cut(bytes, length), sink);
        // Exactly the outputs of the entries wholly before the cut.
        size_t before = 0;
        while (before < entry_ends.size() && entry_ends[before] <= length)
            ++before;
        testkit::MemorySink entries_before;
        extract_bytes(testkit::build_zt({entries.begin(), entries.begin() + long(before)}), entries_before);
        EXPECT_EQ(sink.files, entries_before.files) << "length " << length;
        const size_t whole = whole_entries_at(entry_ends, length);
        if (whole == 0) {
            ASSERT_EQ(reporter.problems.size(), 1u) << "length " << length;
            EXPECT_EQ(reporter.problems[0].status.error, kit::Error::archive_truncated) << "length " << length;
            continue;
        }
        testkit::MemorySink shorter;
        extract_bytes(testkit::build_zt({entries.begin(), entries.begin() + long(whole - 1)}), shorter);
        EXPECT_TRUE(reporter.problems.empty()) << "length " << length;
        EXPECT_EQ(sink.files, shorter.files) << "length " << length;
    }
}

TEST_F(ZtSweep, ProgramEndsCleanlyOnTruncationsAndChangedBytes)
{
    testkit::ScratchDir dir{"kit-hostile"};
    const std::string input = dir.path("sweep.zt");
    for (size_t length = 285; length < bytes.size(); length += 41) {
        if (whole_entries_at(entry_ends, length) != 0)
            continue;
        dir.clear();
        testkit::write_file(input, cut(bytes, length));
        const e2e::Outcome run = hostile::run_program(ZADERO_PATH, input);
        ASSERT_TRUE(run.exited()) << "length " << length << ": signal " << run.signal();
        EXPECT_EQ(run.status, 255) << "length " << length;
        const std::vector<std::string> lines = hostile::lines_of(run.err);
        ASSERT_EQ(lines.size(), 1u) << "length " << length << ": " << run.err;
        EXPECT_EQ(lines[0].rfind(input + ": entry ", 0), 0u) << lines[0];
    }
    Places places{4242};
    for (int i = 0; i < 300; ++i) {
        size_t place = 0;
        const Bytes changed = places.flip(bytes, place);
        testkit::MemorySink sink;
        for (const kit::Problem& problem : extract_bytes(changed, sink).problems)
            EXPECT_FALSE(problem.status.ok()) << place;
        if (i % 25 != 0)
            continue;
        dir.clear();
        testkit::write_file(input, changed);
        const e2e::Outcome run = hostile::run_program(ZADERO_PATH, input);
        ASSERT_TRUE(run.exited()) << "place " << place << ": signal " << run.signal();
        EXPECT_TRUE(run.status == 0 || run.status == 255) << "place " << place;
    }
}

} // namespace
