// Repacking through files held in memory: the outputs of the converter and
// the extractor, edited or not, put back into their containers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/strings.h"
#include "repack/repacking.h"
#include "tests/support/encoder.h"
#include "tests/support/memory_sink.h"

namespace {

using testkit::Bytes;
using kit::Error;

// Stands in for the folder of edited files with a map from full path to bytes. Being a std::map it
// is sorted, so paths are handed out in the same order on each run.
class MemoryFiles final : public kit::EditedFiles {
public:
    explicit MemoryFiles(std::map<std::string, Bytes> files) : files(std::move(files)) {}

    bool exists(const std::string& path) override { return files.count(path) != 0; }
    kit::Status read(const std::string& path, std::vector<uint8_t>& bytes) override
    {
        const auto found = files.find(path);
        // A path that is not in the map fails as a missing file on disk would, with ENOENT.
        if (found == files.end())
            return {Error::open_failed, ENOENT};
        bytes = found->second;
        return {};
    }
    // The match is on text alone: the prefix "w/pic" also yields "w/picture.bmp". Telling a
    // container's own files from such neighbours is left to the code under test, and
    // FilesThatMatchNoItemAreTold relies on it.
    std::vector<std::string> paths_beginning(const std::string& prefix) override
    {
        std::vector<std::string> paths;
        for (const auto& [path, bytes] : files)
            if (path.compare(0, prefix.size(), prefix) == 0)
                paths.push_back(path);
        return paths;
    }

    std::map<std::string, Bytes> files;
};

// The result is kept together with the reporter, so a test can look at the messages after repack()
// has returned.
struct Run {
    kit::Repacked repacked;
    testkit::RecordingReporter reporter;
};

// Puts the files back into the original under the prefix "w/pic", the same one converted() and
// extracted() use, so their maps can be passed in as they are. zt chooses between the archive and
// the picture container.
std::unique_ptr<Run> repack(const Bytes& original, std::map<std::string, Bytes> files, bool zt = false,
                            kit::RepackSettings settings = {})
{
    auto run = std::make_unique<Run>();
    MemoryFiles edited(std::move(files));
    // The log passes problems on to the reporter inside run, which outlives it; the messages are
    // therefore still there when the log is gone.
    kit::ProblemLog problems(run->reporter);
    run->repacked = zt ? kit::repack_archive({original.data(), original.size()}, "w/pic", edited,
                                             settings, problems)
                       : kit::repack_container({original.data(), original.size()}, "w/pic", edited,
                                               settings, problems);
    return run;
}

// Converts the container in memory and returns its outputs by path. Problems are not asserted
// here, because RefusalsWriteNothing also passes a damaged container through it.
std::map<std::string, Bytes> converted(const Bytes& container, bool png, kit::Edition edition = kit::Edition::v1_04)
{
    testkit::MemorySink sink;
    testkit::RecordingReporter reporter;
    kit::MemoryReader reader(container.data(), container.size());
    kit::ConvertOptions options;
    options.edition = edition;
    options.png = png;
    kit::convert_input(reader, "w/pic", sink, reporter, options);
    return sink.files;
}

// In contrast to converted(), a problem fails the test here, as the archives passed in are
// expected to be whole.
std::map<std::string, Bytes> extracted(const Bytes& archive)
{
    testkit::MemorySink sink;
    testkit::RecordingReporter reporter;
    kit::MemoryReader reader(archive.data(), archive.size());
    kit::extract_zt_archive(reader, "w/pic", sink, reporter);
    EXPECT_TRUE(reporter.problems.empty());
    return sink.files;
}

// One line per problem, used as the explanation when an expectation fails.
std::string problems_of(const Run& run)
{
    std::string text;
    for (const kit::Problem& problem : run.reporter.problems)
        text += problem.where + ": " + kit::describe(problem.status.error) + " [" + problem.detail + "]\n";
    return text;
}

// The first pixel byte of a BMP file, one bit flipped.
void flip_first_pixel(Bytes& bmp)
{
    // The pixel offset is read from the header and not assumed, since a palette moves the pixels
    // of a 1-byte picture further back.
    bmp[kit::load_le32(bmp.data() + 10)] ^= 1;
}

// A single 12 x 5 picture on a 20 x 12 canvas. At 0,0 its output is w/pic.bmp; at 4,2 it is
// w/pic+x4y2.bmp.
Bytes one_picture(uint32_t bytes_per_pixel, uint32_t x = 0, uint32_t y = 0)
{
    return testkit::build_hg3({false, {testkit::frame_for(testkit::draw_picture(12, 5, bytes_per_pixel, 3), x, y, 20, 12)}});
}

// Frame 0 holds a picture, its alpha map, a PNG file and a file of unknown type, numbered 000 to
// 003 in that order; frame 1 has no items and frame 2 one 2-byte picture. The tests address the
// items by these numbers, as in w/pic+000+002+x2y1.png for the PNG file, so new tags belong at the
// end.
Bytes many_items()
{
    testkit::Hg3File file;
    file.numbered = true;
    const testkit::Picture a = testkit::draw_picture(7, 6, 4, 11);
    testkit::Frame first = testkit::frame_for(a, 2, 1, 12, 9);
    // The map has to be as large as the 7 x 6 picture. Since 37 is odd, its 42 values all differ
    // modulo 256, so a shifted or swapped byte shows.
    Bytes map(7 * 6);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = uint8_t(i * 37);
    first.tags.push_back(testkit::alpha_tag(map));
    first.tags.push_back(testkit::blob_tag(testkit::sample_png(), "thumb"));
    first.tags.push_back(testkit::blob_tag(testkit::text("no known type"), "note"));
    file.frames.push_back(first);
    testkit::Frame empty = testkit::frame_for(testkit::draw_picture(4, 3, 3, 12));
    // Clearing the tags leaves a frame that yields no output but must still be kept when the
    // container is written.
    empty.tags.clear();
    file.frames.push_back(empty);
    file.frames.push_back(testkit::frame_for(testkit::draw_picture(5, 4, 2, 13)));
    return testkit::build_hg3(file);
}

Bytes hg2(bool short_form)
{
    testkit::Hg2File file = testkit::hg2_for(testkit::draw_picture(8, 5, 3, 21), short_form);
    return testkit::build_hg2(file);
}

struct Container {
    const char* what;
    std::function<Bytes()> make;
};

// A container added here is run through the unedited, the edited and the recompressing test
// without further work.
const Container containers[] = {
    {"1 byte", [] { return one_picture(1); }},
    {"5-5-5", [] { return one_picture(2); }},
    {"3 bytes, placed", [] { return one_picture(3, 4, 2); }},
    {"4 bytes", [] { return one_picture(4); }},
    {"alpha map, files, an empty frame, numbered", many_items},
    {"HG-2", [] { return hg2(false); }},
    {"HG-2, short form", [] { return hg2(true); }},
};

// Nothing edited: nothing replaced, and the container written anew is the
// original, byte for byte.
TEST(Repack, UneditedFilesChangeNothing)
{
    for (const Container& c : containers) {
        const Bytes original = c.make();
        // Both output formats are tried, since an unedited PNG has to be recognised as the stored
        // picture just as a BMP is.
        for (const bool png : {false, true}) {
            const auto run = repack(original, converted(original, png));
            ASSERT_TRUE(run->repacked.writable) << c.what << problems_of(*run);
            EXPECT_TRUE(run->repacked.replaced.empty()) << c.what;
            EXPECT_EQ(run->repacked.bytes, original) << c.what;
        }
    }
}

// One edited item: it alone is replaced, the container converts to the
// edited file and every other output as before, and every byte before the
// item's tag length word and after its content is the original's.
TEST(Repack, AnEditedPictureIsReplacedAndNothingElse)
{
    for (const Container& c : containers) {
        const Bytes original = c.make();
        const std::map<std::string, Bytes> before = converted(original, false);
        // The listing of the original gives each item's name and where it lies in the file, from
        // which the bytes that must stay are worked out below.
        kit::Catalogue catalogue = kit::list_container_items({original.data(), original.size()}, {});
        for (size_t i = 0; i < catalogue.items.size(); ++i) {
            const kit::CatalogueItem& item = catalogue.items[i];
            // Embedded files have no pixels and no BMP output to flip a bit in.
            if (!kit::has_pixels(item))
                continue;
            std::map<std::string, Bytes> files = before;
            const std::string name = "w/pic" + item.name_suffix + ".bmp";
            flip_first_pixel(files.at(name));
            const auto run = repack(original, files);
            ASSERT_TRUE(run->repacked.writable) << c.what << problems_of(*run);
            ASSERT_EQ(run->repacked.replaced.size(), 1u) << c.what;
            const Bytes& written = run->repacked.bytes;
            std::map<std::string, Bytes> after = converted(written, false);
            // Whole maps are compared, so a missing, additional or renamed output fails as well as
            // a changed one.
            EXPECT_EQ(after, files) << c.what << ", " << name;

            // In an HG-3 file the first 12 bytes of the tag's header stay and the length after
            // them may change with the new content. For HG-2 only the first 32 bytes are compared.
            const uint64_t kept_before = catalogue.kind == kit::ContainerKind::hg2 ? 32 : item.walk.header_offset + 12;
            const uint64_t end = item.walk.content_offset + item.walk.content_size;
            // Without this check a result shorter than the tail would make the iterator below
            // point before its first byte.
            ASSERT_GE(written.size(), original.size() - end);
            EXPECT_TRUE(std::equal(original.begin(), original.begin() + kept_before, written.begin())) << c.what;
            // The tail is lined up from the back, because the new content may be longer or
            // shorter. If the original had 1000 bytes and the item ended at 900, the last 100
            // bytes of both files are compared.
            EXPECT_TRUE(std::equal(original.begin() + end, original.end(), written.end() - (original.size() - end)))
                << c.what;
        }
    }
}

// Every picture and alpha map encoded anew converts to the same files.
TEST(Repack, RecompressedContainersConvertToTheSameFiles)
{
    kit::RepackSettings settings;
    settings.recompress = true;
    for (const Container& c : containers) {
        const Bytes original = c.make();
        const std::map<std::string, Bytes> before = converted(original, false);
        // No edited files are passed, so the setting alone causes the encoding. The new bytes may
        // differ from the original's, which is why the outputs are compared and not the
        // containers.
        const auto run = repack(original, {}, false, settings);
        ASSERT_TRUE(run->repacked.writable) << c.what << problems_of(*run);
        EXPECT_EQ(converted(run->repacked.bytes, false), before) << c.what;
    }
}

TEST(Repack, AnEditedEmbeddedFileIsStoredAsItIs)
{
    const Bytes original = many_items();
    std::map<std::string, Bytes> files = converted(original, true);
    // Tag 2 of frame 0 is the embedded PNG file.
    Bytes& png = files.at("w/pic+000+002+x2y1.png");
    // A byte after the end of the PNG leaves it recognisable as one, but would be lost if the file
    // were decoded and encoded again. It has to come back out unchanged.
    png.push_back(0x42);
    const auto run = repack(original, files);
    ASSERT_TRUE(run->repacked.writable) << problems_of(*run);
    EXPECT_EQ(converted(run->repacked.bytes, true), files);
    ASSERT_EQ(run->repacked.replaced.size(), 1u);
    EXPECT_EQ(kit::describe_replaced(run->repacked.replaced[0]), "+000+002+x2y1 replaced (file, " +
                                                                     std::to_string(png.size()) + " bytes)");
}

// A picture in a new size: the frame follows when every picture and alpha
// map of it comes in that size and fits the canvas.
TEST(Repack, APictureMayChangeItsSize)
{
    const Bytes original = one_picture(3, 4, 2);
    std::map<std::string, Bytes> files;
    const testkit::Picture larger = testkit::draw_picture(16, 8, 3, 5);
    // A BMP of the larger picture is made by converting a container that holds it. The frame has
    // to sit at 4,2 there too, or the output would have another name. The picture just fits the 20
    // x 12 canvas: 4 + 16 = 20 and 2 + 8 = 10.
    const std::map<std::string, Bytes> drawn =
        converted(testkit::build_hg3({false, {testkit::frame_for(larger, 4, 2, 20, 12)}}), false);
    files["w/pic+x4y2.bmp"] = drawn.at("w/pic+x4y2.bmp");
    const auto run = repack(original, files);
    ASSERT_TRUE(run->repacked.writable) << problems_of(*run);
    EXPECT_EQ(kit::describe_replaced(run->repacked.replaced.at(0)), "+x4y2 replaced (picture, 16 x 8, 24 bits)");
    // The position is part of the output's name, so equal maps also show that the frame stayed at
    // 4,2.
    EXPECT_EQ(converted(run->repacked.bytes, false), files);
}

TEST(Repack, AnEditedEntryIsCompressedAndTheRestKept)
{
    std::vector<testkit::ZtEntry> entries;
    entries.push_back(testkit::zt_entry("voice/line 01.txt", testkit::text("first line\n")));
    // Backslashes in stored names become underscores in the outputs as slashes do, while the
    // stored name itself has to stay as it is.
    entries.push_back(testkit::zt_entry("bgm\\loop.bin", testkit::pattern_bytes(7000, 3)));
    testkit::ZtEntry empty = testkit::zt_entry("empty.txt", {});
    // Without packed bytes this entry consists of its 284 leading bytes alone, the smallest an
    // entry can be here.
    empty.packed.clear();
    entries.push_back(empty);
    entries.push_back(testkit::zt_entry("last.txt", testkit::text("last")));
    const Bytes original = testkit::build_zt(entries);

    const auto unedited = repack(original, extracted(original), true);
    ASSERT_TRUE(unedited->repacked.writable) << problems_of(*unedited);
    EXPECT_TRUE(unedited->repacked.replaced.empty());
    EXPECT_EQ(unedited->repacked.bytes, original);

    std::map<std::string, Bytes> files = extracted(original);
    // The content falls from 7000 bytes to 8, so the entries behind it move towards the front.
    files.at("w/pic+001+bgm_loop.bin") = testkit::text("new loop");
    const auto run = repack(original, files, true);
    ASSERT_TRUE(run->repacked.writable) << problems_of(*run);
    EXPECT_EQ(extracted(run->repacked.bytes), files);
    const Bytes& written = run->repacked.bytes;
    // The first entry, the stored name and leading bytes of the second, and
    // the entries after it are the original's.
    const size_t second = 284 + entries[0].packed.size();
    // An entry has 284 bytes before its packed content, so the second one starts at 284 plus the
    // first one's packed size. Of its own leading bytes 276 must stay; the last 8 may change with
    // the content.
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + second + 276, written.begin()));
    // What follows the second entry is counted from the end of the file, where it lies in both
    // archives whatever size the new content has.
    const size_t tail = original.size() - (second + 284 + entries[1].packed.size());
    EXPECT_TRUE(std::equal(original.end() - tail, original.end(), written.end() - tail));
}

// Refused edits: one message each, and nothing written.
TEST(Repack, RefusalsWriteNothing)
{
    const Bytes three = one_picture(3);
    const Bytes framed = many_items();
    const std::map<std::string, Bytes> three_bmp = converted(three, false);
    // Each edit changes the untouched outputs in place. The expected place is the path of the
    // refused file, except for the damaged original, where it is the item that cannot be read.
    struct Case {
        const char* what;
        Bytes original;
        std::function<void(std::map<std::string, Bytes>&)> edit;
        Error error;
        std::string where;
    };
    // With both a PNG and a BMP present there is no telling which one is meant, so the item is
    // refused even though neither was altered. The cut original loses its last 5 bytes and has no
    // edit at all, so the damage alone has to stop it.
    const Case cases[] = {
        {"a PNG and a BMP file of one item", three,
         [&](auto& files) { files["w/pic.png"] = converted(three, true).at("w/pic.png"); }, Error::edited_twice,
         "w/pic.png"},
        {"alpha for a 3-byte picture", three,
         [&](auto& files) { files["w/pic.bmp"] = converted(one_picture(4), false).at("w/pic.bmp"); },
         Error::edit_refused, "w/pic.bmp"},
        {"not a picture file", three, [](auto& files) { files["w/pic.bmp"] = testkit::text("hello"); },
         Error::edit_refused, "w/pic.bmp"},
        {"a picture resized without its alpha map", framed,
         [&](auto& files) {
             // The new picture is 8 x 6 while the alpha map beside it stays 7 x 6, and one frame
             // cannot have both sizes.
             files["w/pic+000+000+x2y1.bmp"] =
                 converted(testkit::build_hg3({false, {testkit::frame_for(testkit::draw_picture(8, 6, 4, 1))}}), false)
                     .at("w/pic.bmp");
         },
         Error::edited_size_differs, "w/pic+000+000+x2y1.bmp"},
        {"a picture larger than its canvas", three,
         [&](auto& files) {
             // At 32 pixels wide the picture does not fit the canvas of 20.
             files["w/pic.bmp"] =
                 converted(testkit::build_hg3({false, {testkit::frame_for(testkit::draw_picture(32, 5, 3, 1))}}), false)
                     .at("w/pic.bmp");
         },
         Error::edited_off_canvas, "w/pic.bmp"},
        {"an embedded PNG file that is no PNG file", framed,
         [](auto& files) { files["w/pic+000+002+x2y1.png"] = testkit::text("plain text"); }, Error::edit_refused,
         "w/pic+000+002+x2y1.png"},
        {"a damaged original", Bytes(three.begin(), three.end() - 5), [](auto&) {}, Error::container_damaged,
         "frame 0, tag 0"},
    };
    for (const Case& c : cases) {
        std::map<std::string, Bytes> files = c.original == three ? three_bmp : converted(c.original, false);
        c.edit(files);
        const auto run = repack(c.original, files);
        EXPECT_FALSE(run->repacked.writable) << c.what;
        // The bytes must be empty as well, so a refused container leaves nothing half built for a
        // caller to write.
        EXPECT_TRUE(run->repacked.bytes.empty()) << c.what;
        // The count is asserted first, because the lines below read the first problem.
        ASSERT_EQ(run->reporter.problems.size(), 1u) << c.what << "\n" << problems_of(*run);
        EXPECT_EQ(run->reporter.problems[0].status.error, c.error) << c.what << "\n" << problems_of(*run);
        EXPECT_EQ(run->reporter.problems[0].where, c.where) << c.what;
    }
}

// Edition 1.03's canvas pictures: cut back to the picture, refused where
// anything outside it is drawn.
TEST(Repack, CanvasPicturesAreCutBack)
{
    const Bytes original = one_picture(3, 4, 2);
    kit::RepackSettings settings;
    // The setting has to go with outputs of edition 1.03, which are pictures of the whole canvas.
    // Their name has no position, so the file is w/pic.bmp and not w/pic+x4y2.bmp.
    settings.canvas = true;
    std::map<std::string, Bytes> files = converted(original, false, kit::Edition::v1_03);
    const auto unedited = repack(original, files, false, settings);
    ASSERT_TRUE(unedited->repacked.writable) << problems_of(*unedited);
    EXPECT_TRUE(unedited->repacked.replaced.empty());

    // The BMP's first byte is the canvas's bottom left pixel, outside the
    // picture.
    flip_first_pixel(files.at("w/pic.bmp"));
    // The picture covers columns 4 to 15 and rows 2 to 6 of the 20 x 12 canvas. A pixel drawn in
    // the bottom left corner would be lost in cutting back, so the edit is refused.
    const auto drawn = repack(original, files, false, settings);
    EXPECT_FALSE(drawn->repacked.writable);
    ASSERT_EQ(drawn->reporter.problems.size(), 1u);
    EXPECT_EQ(drawn->reporter.problems[0].status.error, Error::canvas_not_blank);
}

// A file under the prefix in the shape of an output that no item has is
// told; the container is still written.
TEST(Repack, FilesThatMatchNoItemAreTold)
{
    const Bytes original = one_picture(3);
    std::map<std::string, Bytes> files = converted(original, false);
    // Only this name has the shape of a picture container's output, a number and a position. The
    // next has a title in place of the position, and the last merely begins with the same letters,
    // so both are passed over in silence.
    files["w/pic+003+x8y4.png"] = testkit::text("?");
    files["w/pic+001+title.png"] = testkit::text("an archive's entry");
    files["w/picture.bmp"] = testkit::text("another container's");
    const auto run = repack(original, files);
    EXPECT_TRUE(run->repacked.writable);
    // unmatched_files is set beside writable, so a caller can write the container and still report
    // that a file was left out.
    EXPECT_TRUE(run->repacked.unmatched_files);
    ASSERT_EQ(run->reporter.problems.size(), 1u) << problems_of(*run);
    EXPECT_EQ(run->reporter.problems[0].where, "w/pic+003+x8y4.png");
    EXPECT_EQ(run->reporter.problems[0].status.error, Error::edited_file_unmatched);
}

} // namespace
