// The C library (the shared librorerar, as a program links it) against the
// converter and the extractor run in memory: every committed input, in both
// editions and under a small limit, must decode to the pixels of the BMP
// files that the converter writes, and report the problems that it reports,
// with the same phrases.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "converter/bmp_writer.h"
#include "extractor/extraction.h"
#include "extractor/output_name.h"
#include "extractor/zt_walk.h"
#include "library/include/rorerar.h"
#include "tests/converter/converter_testing.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/memory_sink.h"

namespace {

using testkit::Bytes;

// The committed files of a directory of the source tree whose names hold part.
std::vector<std::string> committed_inputs(const std::string& dir, const std::string& part = "")
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KIT_SOURCE_DIR) + "/" + dir))
        if (entry.path().filename().string().find(part) != std::string::npos)
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The samples, the fuzz seeds of every depth and path, the damaged cases.
std::vector<std::string> containers()
{
    std::vector<std::string> paths = committed_inputs("fuzz/seeds/rorerar");
    // Not the picture of 1179011410 rows of no bytes, whose BMP file takes
    // the converter in memory seconds, minutes under the sanitizers; the
    // hostile tests run it through the programs, the plugin's through the
    // library.
    for (const std::string& path : committed_inputs("tests/hostile/cases", ".hg"))
        if (path.find("zero_width_tall_picture") == std::string::npos)
            paths.push_back(path);
    paths.push_back(std::string(KIT_SOURCE_DIR) + "/examples/sample.hg3");
    return paths;
}

// A BMP file's rows top row first, unpadded: what rorerar_decode writes.
Bytes top_down_rows(const Bytes& bmp_file)
{
    // A picture of rows of no bytes has no pixels, however many rows it has.
    if (bmp_file.size() == kit::BMP_HEADERS_SIZE + (bmp_file[28] == 8 ? 1024 : 0))
        return {};
    const testkit::BmpFile bmp = testkit::parse_bmp(bmp_file);
    const size_t row = size_t(bmp.width) * bmp.bits_per_pixel / 8;
    Bytes rows;
    for (uint32_t y = bmp.height; y-- > 0;)
        rows.insert(rows.end(), bmp.picture.pixels.begin() + long(y * row),
                    bmp.picture.pixels.begin() + long((y + 1) * row));
    return rows;
}

struct Handle {
    rorerar_image* image = nullptr;
    ~Handle() { rorerar_close(image); }
};

struct LibraryRun {
    kit::Edition edition;
    uint64_t max_picture_bytes;
};

const LibraryRun runs[] = {
    {kit::Edition::v1_04, RORERAR_DEFAULT_MAX_BYTES},
    {kit::Edition::v1_03, RORERAR_DEFAULT_MAX_BYTES},
    {kit::Edition::v1_04, 600}, // the sample's first picture is 3072 bytes
};

TEST(Library, DecodesAndReportsWhatTheConverterWritesAndReports)
{
    for (const std::string& path : containers()) {
        const Bytes input = testkit::read_file(path);
        for (const LibraryRun& run : runs) {
            SCOPED_TRACE(path + (run.edition == kit::Edition::v1_03 ? " 1.03" : " 1.04") + " limit " +
                         std::to_string(run.max_picture_bytes));
            const testkit::ConvertRun converted =
                testkit::convert_bytes(input, run.edition, "dir/pic", run.max_picture_bytes);
            rorerar_options options;
            rorerar_default_options(&options);
            options.edition = run.edition == kit::Edition::v1_03 ? RORERAR_EDITION_1_03 : RORERAR_EDITION_1_04;
            options.max_picture_bytes = run.max_picture_bytes;
            Handle handle;
            const rorerar_result opened = rorerar_open_memory(input.data(), input.size(), &options, &handle.image);
            if (converted.result == kit::ConvertResult::not_a_container) {
                EXPECT_EQ(opened, RORERAR_NOT_A_CONTAINER);
                EXPECT_EQ(handle.image, nullptr);
                continue;
            }
            ASSERT_EQ(opened, RORERAR_OK);

            std::vector<std::string> problems;
            size_t written = 0;
            for (size_t i = 0; i < rorerar_item_count(handle.image); ++i) {
                rorerar_item item;
                ASSERT_EQ(rorerar_get_item(handle.image, i, &item), RORERAR_OK);
                const bool pixels = item.kind == RORERAR_PICTURE || item.kind == RORERAR_ALPHA_MAP;
                const std::string file = std::string("dir/pic") + item.name_suffix +
                                         (pixels ? ".bmp" : item.extension);
                Bytes decoded(size_t(item.decoded_size) + 1, 0xA5);
                const rorerar_result result = rorerar_decode(handle.image, i, decoded.data(), decoded.size());
                if (result != RORERAR_OK) {
                    problems.push_back(std::string(item.where) + ": " + rorerar_describe(result));
                    EXPECT_EQ(converted.sink.files.count(file), 0u) << file;
                    continue;
                }
                EXPECT_EQ(decoded.back(), 0xA5) << "wrote past decoded_size";
                decoded.pop_back();
                if (item.kind == RORERAR_UNKNOWN)
                    continue;
                ASSERT_EQ(converted.sink.files.count(file), 1u) << file;
                ++written;
                const Bytes& expected = converted.sink.files.at(file);
                EXPECT_EQ(decoded, pixels ? top_down_rows(expected) : expected) << item.where;
                if (pixels) {
                    EXPECT_EQ(item.decoded_width, kit::load_le32(expected.data() + 18));
                    EXPECT_EQ(item.decoded_height, kit::load_le32(expected.data() + 22));
                }
            }
            EXPECT_EQ(written, converted.sink.files.size());
            std::vector<std::string> reported;
            for (const kit::Problem& p : converted.reporter.problems)
                reported.push_back(p.where + ": " + kit::describe(p.status.error));
            EXPECT_EQ(problems, reported);
        }
    }
}

// A picture of no rows decodes to nothing, but its streams are still read
// and checked: a damaged one is reported as the converter reports it.
// Pictures whose rows take several of the library's batches, placed on
// canvases as wide as they are (their rows are canvas rows, the ones below
// the canvas rebuilt in place) and clipped on every side, decode on the
// canvas to the picture composed on it pixel by pixel.
TEST(Library, DecodesOnTheCanvasAcrossBatchesOfRows)
{
    const struct {
        uint32_t width, height, canvas_width, canvas_height;
        int32_t offset_x, offset_y;
    } cases[] = {
        {300, 300, 300, 280, 0, 20},    // as wide as the canvas, 40 rows below it
        {300, 300, 300, 400, 0, 50},    // as wide, black above and below
        {300, 300, 310, 300, 5, -7},    // right and top cut
        {300, 300, 200, 250, -50, 30},  // cut on the left, the right and below
        {300, 300, 100, 100, 400, 10},  // off the canvas: all black
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.offset_x << "," << c.offset_y
                                        << " on " << c.canvas_width << "x" << c.canvas_height);
        const testkit::Picture picture = testkit::draw_picture(c.width, c.height, 4, 9);
        const Bytes input = testkit::build_hg3({false, {testkit::frame_for(picture, uint32_t(c.offset_x),
                                                                           uint32_t(c.offset_y), c.canvas_width,
                                                                           c.canvas_height)}});
        rorerar_options options;
        rorerar_default_options(&options);
        options.edition = RORERAR_EDITION_1_03;
        Handle handle;
        ASSERT_EQ(rorerar_open_memory(input.data(), input.size(), &options, &handle.image), RORERAR_OK);
        rorerar_item item;
        ASSERT_EQ(rorerar_get_item(handle.image, 0, &item), RORERAR_OK);
        ASSERT_EQ(item.decoded_size, uint64_t(c.canvas_width) * c.canvas_height * 4);
        Bytes decoded(size_t(item.decoded_size));
        ASSERT_EQ(rorerar_decode(handle.image, 0, decoded.data(), decoded.size()), RORERAR_OK);

        const testkit::Picture canvas =
            convtest::compose_on_canvas(picture, c.canvas_width, c.canvas_height, c.offset_x, c.offset_y);
        const size_t row = size_t(c.canvas_width) * 4;
        Bytes top_down;
        for (uint32_t y = c.canvas_height; y-- > 0;)
            top_down.insert(top_down.end(), canvas.pixels.begin() + long(y * row),
                            canvas.pixels.begin() + long((y + 1) * row));
        EXPECT_TRUE(decoded == top_down);
    }
}

TEST(Library, PictureOfNoRowsIsCheckedAsTheConverterChecksIt)
{
    testkit::EncodedBlock block = testkit::pack_streams(testkit::encode_zero_runs(Bytes(8, 1)));
    block.data_size -= 1; // the data stream holds more than it declares
    testkit::Frame frame = testkit::frame_for(testkit::draw_picture(4, 1, 1, 3));
    frame.height = 0;
    frame.tags[0] = testkit::picture_tag(block);
    const Bytes input = testkit::build_hg3({false, {frame}});

    const testkit::ConvertRun converted = testkit::convert_bytes(input, kit::Edition::v1_04);
    ASSERT_EQ(converted.reporter.problems.size(), 1u);
    EXPECT_EQ(converted.reporter.problems[0].status.error, kit::Error::stream_exceeds_declared_size);
    Handle handle;
    ASSERT_EQ(rorerar_open_memory(input.data(), input.size(), nullptr, &handle.image), RORERAR_OK);
    rorerar_item item;
    ASSERT_EQ(rorerar_get_item(handle.image, 0, &item), RORERAR_OK);
    EXPECT_EQ(item.decoded_size, 0u);
    uint8_t unused = 0;
    EXPECT_EQ(rorerar_decode(handle.image, 0, &unused, 0), RORERAR_STREAM_EXCEEDS_DECLARED_SIZE);
}

TEST(Library, ArchiveEntriesInflateAsZaderoWritesThem)
{
    std::vector<std::string> archives = committed_inputs("tests/hostile/cases", ".zt");
    archives.push_back(std::string(KIT_SOURCE_DIR) + "/examples/sample.zt");
    for (const std::string& path : archives) {
        SCOPED_TRACE(path);
        const Bytes input = testkit::read_file(path);
        testkit::MemorySink sink;
        testkit::RecordingReporter reporter;
        kit::MemoryReader reader(input.data(), input.size());
        kit::extract_zt_archive(reader, "dir/a", sink, reporter);

        rorerar_archive* archive = nullptr;
        ASSERT_EQ(rorerar_archive_open_memory(input.data(), input.size(), nullptr, &archive), RORERAR_OK);
        std::vector<std::string> problems;
        for (size_t i = 0; i < rorerar_archive_entry_count(archive); ++i) {
            rorerar_entry entry;
            ASSERT_EQ(rorerar_archive_get_entry(archive, i, &entry), RORERAR_OK);
            size_t size = 0;
            rorerar_result result = rorerar_archive_inflate(archive, i, nullptr, 0, &size);
            Bytes inflated(size);
            if (result == RORERAR_BUFFER_TOO_SMALL)
                result = rorerar_archive_inflate(archive, i, inflated.data(), inflated.size(), &size);
            if (result != RORERAR_OK) {
                problems.push_back(kit::zt_entry_where(int32_t(entry.index), entry.name) + ": " +
                                   rorerar_describe(result));
                continue;
            }
            if (entry.packed_size != 0) {
                EXPECT_EQ(inflated, sink.files.at(kit::zt_output_path("dir/a", int32_t(entry.index), entry.name)));
            }
        }
        rorerar_archive_close(archive);
        std::vector<std::string> reported;
        for (const kit::Problem& p : reporter.problems)
            reported.push_back(p.where + ": " + kit::describe(p.status.error));
        EXPECT_EQ(problems, reported);
    }
}

TEST(Library, RefusesCallsOutsideItsContract)
{
    const Bytes sample = testkit::read_file(std::string(KIT_SOURCE_DIR) + "/examples/sample.hg3");
    Handle handle;
    ASSERT_EQ(rorerar_open_memory(sample.data(), sample.size(), nullptr, &handle.image), RORERAR_OK);
    rorerar_item item;
    ASSERT_EQ(rorerar_get_item(handle.image, 0, &item), RORERAR_OK);
    Bytes buffer(size_t(item.decoded_size));
    rorerar_options bad_edition;
    rorerar_default_options(&bad_edition);
    bad_edition.edition = 105;
    rorerar_image* image = reinterpret_cast<rorerar_image*>(&item);
    const Bytes hg4 = {'H', 'G', '-', '4', 0, 0, 0, 0};

    struct Case {
        const char* call;
        rorerar_result result;
        rorerar_result expected;
    };
    const Case cases[] = {
        {"open without a handle", rorerar_open_memory(sample.data(), sample.size(), nullptr, nullptr),
         RORERAR_INVALID_ARGUMENT},
        {"open null bytes", rorerar_open_memory(nullptr, 4, nullptr, &image), RORERAR_INVALID_ARGUMENT},
        {"open another edition", rorerar_open_memory(sample.data(), sample.size(), &bad_edition, &image),
         RORERAR_INVALID_ARGUMENT},
        {"open HG-4", rorerar_open_memory(hg4.data(), hg4.size(), nullptr, &image), RORERAR_NOT_A_CONTAINER},
        {"open nothing", rorerar_open_memory(nullptr, 0, nullptr, &image), RORERAR_NOT_A_CONTAINER},
        {"item past the last", rorerar_get_item(handle.image, 4, &item), RORERAR_NO_SUCH_ITEM},
        {"decode past the last", rorerar_decode(handle.image, 4, buffer.data(), buffer.size()),
         RORERAR_NO_SUCH_ITEM},
        {"decode into too little", rorerar_decode(handle.image, 0, buffer.data(), buffer.size() - 1),
         RORERAR_BUFFER_TOO_SMALL},
        {"decode into null", rorerar_decode(handle.image, 0, nullptr, buffer.size()), RORERAR_INVALID_ARGUMENT},
        {"open a missing file", rorerar_open_file("/nonexistent/pic.hg3", nullptr, &image), RORERAR_CANNOT_OPEN},
        {"open an archive without a path", rorerar_archive_open_file(nullptr, nullptr, nullptr),
         RORERAR_INVALID_ARGUMENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.call;
    EXPECT_EQ(image, nullptr) << "a failed open leaves no handle";
    // The failed calls changed nothing: the handle still decodes.
    EXPECT_EQ(rorerar_decode(handle.image, 0, buffer.data(), buffer.size()), RORERAR_OK);
}

TEST(Library, DescribesEveryResultAsTheProgramsDo)
{
    const std::pair<rorerar_result, const char*> phrases[] = {
        {RORERAR_STREAM_DAMAGED, "stream does not inflate"},
        {RORERAR_TRUNCATED, "the file ends before the data it announces"},
        {RORERAR_ARCHIVE_TRUNCATED, "the archive ends inside its compressed bytes"},
        {RORERAR_NOT_A_CONTAINER, "what's this?"},
        {RORERAR_UNSUPPORTED_BIT_DEPTH, "bit depth is not 8 to 39 bits (1 to 4 bytes per pixel)"},
        {rorerar_result(100), "unknown error"}, // a code of no version yet
        // The errors that the library never gives stand for no other.
        {RORERAR_UNKNOWN_ERROR, "unknown error"},
        {RORERAR_OK, "no error"},
        // Where the library's phrase differs from the programs'.
        {RORERAR_CANNOT_OPEN, "could not open the file"},
        {RORERAR_CANNOT_READ, "could not read the file"},
        {RORERAR_BUFFER_TOO_SMALL, "buffer is too small"},
    };
    for (const auto& [result, phrase] : phrases)
        EXPECT_STREQ(rorerar_describe(result), phrase);
    // Every code of the input's problems and of the calls has a phrase of
    // its own.
    std::set<std::string> seen;
    for (const auto& [first, last] : {std::pair{RORERAR_TRUNCATED, RORERAR_ARCHIVE_TRUNCATED},
                                      std::pair{RORERAR_INVALID_ARGUMENT, RORERAR_CANNOT_READ}})
        for (int code = first; code <= last; ++code) {
            EXPECT_STRNE(rorerar_describe(rorerar_result(code)), "unknown error") << code;
            EXPECT_TRUE(seen.insert(rorerar_describe(rorerar_result(code))).second) << code;
        }
}

} // namespace
