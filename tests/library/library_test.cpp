// The C library (the shared librorerar, as a program links it) against the
// converter and the extractor run in memory: every committed input, in both
// editions and under a small limit, must decode to the pixels of the BMP
// files that the converter writes, and report the problems that it reports,
// with the same phrases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "containers/entry_names.h"
#include "containers/zt_walk.h"
#include "picture_files/bmp_writer.h"
#include "converter/conversion.h"
#include "extractor/extraction.h"
#include "library/include/rorerar.h"
#include "tests/converter/converter_testing.h"
#include "tests/png/libpng_reader.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/memory_sink.h"
#include "tests/support/scratch_dir.h"

namespace {

using testkit::Bytes;

// The committed files of a directory of the source tree whose names hold part.
std::vector<std::string> committed_inputs(const std::string& dir, const std::string& part = "")
{
    std::vector<std::string> paths;
    // The listing is not recursive: it takes the direct children of dir, and an empty part is
    // found at position 0 of any name, so the default lets them all through. A directory that does
    // not exist makes the iterator throw, which fails the test that called; an empty list would
    // let that test pass with nothing run.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KIT_SOURCE_DIR) + "/" + dir))
        if (entry.path().filename().string().find(part) != std::string::npos)
            paths.push_back(entry.path().string());
    // directory_iterator gives its entries in no specified order. Sorting makes the inputs run,
    // and their failures appear, in the same order on every machine.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The samples, the fuzz seeds of every depth and path, the damaged cases.
std::vector<std::string> containers()
{
    // The seeds are taken whole, the hostile cases by ".hg" in the name. Some of these are damaged
    // on purpose, so a test that walks this list has to cope with files that do not open and items
    // that do not decode.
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
    // A file that is nothing but headers (and, at 8 bits, the palette of 256 entries of 4 bytes,
    // 1024 in all) has returned above. What gets here has rows, which the parsed picture holds
    // without padding and bottom row first, as the slices below assume.
    const testkit::BmpFile bmp = testkit::parse_bmp(bmp_file);
    // The product comes before the division: 3 pixels at 24 bits are 72 bits, 9 bytes. The padding
    // that a BMP file adds to a row does not count here.
    const size_t row = size_t(bmp.width) * bmp.bits_per_pixel / 8;
    Bytes rows;
    // The test y-- > 0 compares before it subtracts, so an unsigned y runs from height - 1 down to
    // 0 without wrapping: 3 rows are copied in the order 2, 1, 0. A height of 0 skips the loop.
    for (uint32_t y = bmp.height; y-- > 0;)
        rows.insert(rows.end(), bmp.picture.pixels.begin() + long(y * row),
                    bmp.picture.pixels.begin() + long((y + 1) * row));
    return rows;
}

// Closes the image when the scope ends, also when an ASSERT returns from the test early or a
// continue leaves the loop. After a refused open the pointer is null, so the tests rely on
// rorerar_close accepting null. A copy of a Handle would close the same image twice; pass it by
// reference.
struct Handle {
    rorerar_image* image = nullptr;
    ~Handle() { rorerar_close(image); }
};

// One setting of a comparison. Both fields go to the converter and to the library alike; if one
// side got another value, the two outputs would differ for a reason that is no error.
struct LibraryRun {
    kit::Edition edition;
    uint64_t max_picture_bytes;
};

// The two editions differ in placement: 1.03 decodes onto the canvas, 1.04 at the picture's own
// size. The limit of 600 bytes makes the sample's first picture too large, so the path of a
// refused picture runs on an otherwise good file as well.
const LibraryRun runs[] = {
    {kit::Edition::v1_04, RORERAR_DEFAULT_MAX_BYTES},
    {kit::Edition::v1_03, RORERAR_DEFAULT_MAX_BYTES},
    {kit::Edition::v1_04, 600}, // the sample's first picture is 3072 bytes
};

// Every item goes one of three ways: a failed decode becomes a problem and must have no file, an
// unknown item is decoded but not looked up, and any other must equal the file of its name. The
// totals after the loop check the opposite direction, that the converter wrote no file and
// reported no problem that the library does not account for.
TEST(Library, DecodesAndReportsWhatTheConverterWritesAndReports)
{
    for (const std::string& path : containers()) {
        const Bytes input = testkit::read_file(path);
        for (const LibraryRun& run : runs) {
            SCOPED_TRACE(path + (run.edition == kit::Edition::v1_03 ? " 1.03" : " 1.04") + " limit " +
                         std::to_string(run.max_picture_bytes));
            // The converter goes first because its result decides what the library is expected to
            // do. "dir/pic" is the base of its output names, and the lookups below must start with
            // the same string.
            const testkit::ConvertRun converted =
                testkit::convert_bytes(input, run.edition, "dir/pic", run.max_picture_bytes);
            rorerar_options options;
            rorerar_default_options(&options);
            options.edition = run.edition == kit::Edition::v1_03 ? RORERAR_EDITION_1_03 : RORERAR_EDITION_1_04;
            options.max_picture_bytes = run.max_picture_bytes;
            Handle handle;
            const rorerar_result opened = rorerar_open_memory(input.data(), input.size(), &options, &handle.image);
            // Both sides have to refuse the same inputs. There are no items to compare then, and
            // handle.image has to be null, since the Handle still closes it on the way out.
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
                // Pictures and alpha maps become BMP files, whose rows have to be turned and
                // unpadded before the comparison. Other items are compared with their files byte
                // for byte.
                const bool pixels = item.kind == RORERAR_PICTURE || item.kind == RORERAR_ALPHA_MAP;
                // The files are found by name alone, so this also checks the library's name_suffix
                // and extension: a wrong suffix makes the lookup fail although the pixels may be
                // right.
                const std::string file = std::string("dir/pic") + item.name_suffix +
                                         (pixels ? ".bmp" : item.extension);
                // One byte more than the item declares, filled with 0xA5, shows a write just past
                // the end. It also keeps the buffer from being empty when decoded_size is 0.
                Bytes decoded(size_t(item.decoded_size) + 1, 0xA5);
                const rorerar_result result = rorerar_decode(handle.image, i, decoded.data(), decoded.size());
                if (result != RORERAR_OK) {
                    // Built in the form that the reporter's problems get below, place, colon,
                    // phrase, because the two lists are compared as strings.
                    problems.push_back(std::string(item.where) + ": " + rorerar_describe(result));
                    // A picture that fails must not leave a file behind, not even a partial one.
                    EXPECT_EQ(converted.sink.files.count(file), 0u) << file;
                    continue;
                }
                EXPECT_EQ(decoded.back(), 0xA5) << "wrote past decoded_size";
                // The guard byte has done its work and goes before the comparison, which also
                // compares lengths.
                decoded.pop_back();
                // The item is not counted as written either. If the converter did write a file for
                // one, the comparison of totals below would fail.
                if (item.kind == RORERAR_UNKNOWN)
                    continue;
                ASSERT_EQ(converted.sink.files.count(file), 1u) << file;
                ++written;
                const Bytes& expected = converted.sink.files.at(file);
                EXPECT_EQ(decoded, pixels ? top_down_rows(expected) : expected) << item.where;
                if (pixels) {
                    // In a BMP file the width is at byte 18 and the height at byte 22: 14 bytes of
                    // file header, 4 bytes of the info header's size, then the two fields of 4
                    // bytes each.
                    EXPECT_EQ(item.decoded_width, kit::load_le32(expected.data() + 18));
                    EXPECT_EQ(item.decoded_height, kit::load_le32(expected.data() + 22));
                }
            }
            // The lookups above find a file that is missing or differs. This finds a file too
            // many, one that belongs to no item of the library.
            EXPECT_EQ(written, converted.sink.files.size());
            std::vector<std::string> reported;
            for (const kit::Problem& p : converted.reporter.problems)
                reported.push_back(p.where + ": " + kit::describe(p.status.error));
            // Compared as sequences, so the order of the problems counts as well as their text:
            // the library's items have to come in the order in which the converter meets them.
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
    // The offsets place the picture's top left corner on the canvas, y counted from the top. In
    // the first case rows 20 to 319 meet a canvas of 280 rows, which leaves 40 below it. In the
    // fourth, x = -50 puts picture columns 50 to 249 on the 200 columns of the canvas and cuts 50
    // on either side.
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
        // The frame's offsets are unsigned 32-bit fields, so a negative one goes in as its two's
        // complement: -50 becomes 4294967246. The library has to read it back as a signed number,
        // or the picture would land far off the canvas.
        const Bytes input = testkit::build_hg3({false, {testkit::frame_for(picture, uint32_t(c.offset_x),
                                                                           uint32_t(c.offset_y), c.canvas_width,
                                                                           c.canvas_height)}});
        rorerar_options options;
        rorerar_default_options(&options);
        // This edition is what makes the library decode onto the canvas; with the defaults the
        // item would have the picture's own size and the next assertions would fail.
        options.edition = RORERAR_EDITION_1_03;
        Handle handle;
        ASSERT_EQ(rorerar_open_memory(input.data(), input.size(), &options, &handle.image), RORERAR_OK);
        rorerar_item item;
        ASSERT_EQ(rorerar_get_item(handle.image, 0, &item), RORERAR_OK);
        // The size has to be the canvas's and not the picture's: 300 x 280 x 4 = 336000 bytes in
        // the first case, where the picture itself has 360000. It is checked before the buffer is
        // made from it.
        ASSERT_EQ(item.decoded_size, uint64_t(c.canvas_width) * c.canvas_height * 4);
        Bytes decoded(size_t(item.decoded_size));
        ASSERT_EQ(rorerar_decode(handle.image, 0, decoded.data(), decoded.size()), RORERAR_OK);

        // The reference is built from the uncompressed picture, without the container or the
        // library, so an error in the library's batches cannot appear on both sides.
        const testkit::Picture canvas =
            convtest::compose_on_canvas(picture, c.canvas_width, c.canvas_height, c.offset_x, c.offset_y);
        const size_t row = size_t(c.canvas_width) * 4;
        Bytes top_down;
        // The composed canvas is stored bottom row first, like the drawn picture, while
        // rorerar_decode writes the top row first. The rows are therefore copied from the last to
        // the first.
        for (uint32_t y = c.canvas_height; y-- > 0;)
            top_down.insert(top_down.end(), canvas.pixels.begin() + long(y * row),
                            canvas.pixels.begin() + long((y + 1) * row));
        EXPECT_TRUE(decoded == top_down);
    }
}

TEST(Library, PictureOfNoRowsIsCheckedAsTheConverterChecksIt)
{
    // Eight bytes of 1 are encoded and packed as a valid block. Taking one from its declared size
    // makes the data stream inflate to more than the block announces, an error that shows up only
    // when the stream is really read.
    testkit::EncodedBlock block = testkit::pack_streams(testkit::encode_zero_runs(Bytes(8, 1)));
    block.data_size -= 1; // the data stream holds more than it declares
    // The frame starts out valid, 4 x 1 pixels of one byte. Then its height becomes 0 and its
    // first tag, the picture's, is replaced by the damaged block, so that the frame has no pixels
    // but still has streams to check.
    testkit::Frame frame = testkit::frame_for(testkit::draw_picture(4, 1, 1, 3));
    frame.height = 0;
    frame.tags[0] = testkit::picture_tag(block);
    const Bytes input = testkit::build_hg3({false, {frame}});

    const testkit::ConvertRun converted = testkit::convert_bytes(input, kit::Edition::v1_04);
    // ASSERT and not EXPECT, because the next line reads the first problem and would run past the
    // end of an empty list.
    ASSERT_EQ(converted.reporter.problems.size(), 1u);
    EXPECT_EQ(converted.reporter.problems[0].status.error, kit::Error::stream_exceeds_declared_size);
    Handle handle;
    ASSERT_EQ(rorerar_open_memory(input.data(), input.size(), nullptr, &handle.image), RORERAR_OK);
    rorerar_item item;
    ASSERT_EQ(rorerar_get_item(handle.image, 0, &item), RORERAR_OK);
    EXPECT_EQ(item.decoded_size, 0u);
    // The address of a real byte with a capacity of 0, which is enough for a decoded_size of 0.
    // The expected error can then come from the stream alone, not from a missing or short buffer.
    uint8_t unused = 0;
    EXPECT_EQ(rorerar_decode(handle.image, 0, &unused, 0), RORERAR_STREAM_EXCEEDS_DECLARED_SIZE);
}

TEST(Library, ArchiveEntriesInflateAsZaderoWritesThem)
{
    // The archives take the same path as the containers above: the extractor runs in memory, the
    // library inflates entry by entry, and files and problems are compared.
    std::vector<std::string> archives = committed_inputs("tests/hostile/cases", ".zt");
    archives.push_back(std::string(KIT_SOURCE_DIR) + "/examples/sample.zt");
    for (const std::string& path : archives) {
        SCOPED_TRACE(path);
        const Bytes input = testkit::read_file(path);
        testkit::MemorySink sink;
        testkit::RecordingReporter reporter;
        kit::MemoryReader reader(input.data(), input.size());
        // "dir/a" is the base of the output paths and has to be the one given to zt_output_path
        // below, or no entry would be found in the sink.
        kit::extract_zt_archive(reader, "dir/a", sink, reporter);

        rorerar_archive* archive = nullptr;
        ASSERT_EQ(rorerar_archive_open_memory(input.data(), input.size(), nullptr, &archive), RORERAR_OK);
        std::vector<std::string> problems;
        for (size_t i = 0; i < rorerar_archive_entry_count(archive); ++i) {
            rorerar_entry entry;
            ASSERT_EQ(rorerar_archive_get_entry(archive, i, &entry), RORERAR_OK);
            size_t size = 0;
            // The first call has no buffer and asks for the size. An entry with data answers
            // RORERAR_BUFFER_TOO_SMALL and sets size, and the second call then inflates into a
            // buffer of that size. An entry without data is RORERAR_OK at once, and one that is
            // refused keeps its first error; neither needs a second call.
            rorerar_result result = rorerar_archive_inflate(archive, i, nullptr, 0, &size);
            Bytes inflated(size);
            if (result == RORERAR_BUFFER_TOO_SMALL)
                result = rorerar_archive_inflate(archive, i, inflated.data(), inflated.size(), &size);
            if (result != RORERAR_OK) {
                // The place is put together by the extractor's own function from the entry's
                // stored index, not from the loop's i, so the text can match the reporter's. The
                // function takes a signed index, hence the cast.
                problems.push_back(kit::zt_entry_where(int32_t(entry.index), entry.name) + ": " +
                                   rorerar_describe(result));
                continue;
            }
            // Entries without packed bytes are not looked up. For the others at() throws when the
            // extractor wrote no file of that path, which fails the test as a difference would.
            if (entry.packed_size != 0) {
                EXPECT_EQ(inflated, sink.files.at(kit::zt_output_path("dir/a", int32_t(entry.index), entry.name)));
            }
        }
        rorerar_archive_close(archive);
        std::vector<std::string> reported;
        for (const kit::Problem& p : reporter.problems)
            reported.push_back(p.where + ": " + kit::describe(p.status.error));
        // An equal list means that the same entries failed, in the same order and with the same
        // phrases.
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
    // Sized here, before the calls below: a failed rorerar_get_item zeroes the item it is given,
    // and the table has one that fails on this very item.
    Bytes buffer(size_t(item.decoded_size));
    rorerar_options bad_edition;
    rorerar_default_options(&bad_edition);
    bad_edition.edition = 105;
    // Any address that is not null would do; nothing reads through it. It lets the check after the
    // loop tell a handle that was set to null from one that was left untouched.
    rorerar_image* image = reinterpret_cast<rorerar_image*>(&item);
    const Bytes hg4 = {'H', 'G', '-', '4', 0, 0, 0, 0};

    struct Case {
        const char* call;
        rorerar_result result;
        rorerar_result expected;
    };
    // The calls are made while this table is initialised, in the order of its rows; the loop after
    // it merely compares results. The sample has items 0 to 3, so index 4 is the first past the
    // end, and a buffer one byte short is the closest case that must be refused.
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

// A path is opened only as a regular file: a FIFO without a writer (which
// would block), a device (/dev/zero would never end) and a folder are
// refused before anything is read. Of a file whose magic names no
// container nothing more is read: a sparse file of 1 TiB behind "HG-4"
// would otherwise not fit in memory. A ZT archive has no magic.
TEST(Library, OpensRegularFilesOnlyAndReadsNoMoreThanTheMagicOfOtherBytes)
{
    testkit::ScratchDir dir("library-paths");
    // Nothing opens the FIFO for writing, so an ordinary blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    testkit::write_file(dir / "hg4", {'H', 'G', '-', '4', 1, 2, 3});
    // The file grows to 2^40 bytes by a hole and takes next to no disk space where the file system
    // supports sparse files. The 1 is cast first because shifting an int by 40 bits is undefined.
    ASSERT_EQ(::truncate((dir / "hg4").c_str(), off_t(1) << 40), 0);
    testkit::write_file(dir / "empty", {});
    testkit::write_file(dir / "sample.hg3", testkit::read_file(std::string(KIT_SOURCE_DIR) + "/examples/sample.hg3"));
    // One row gives the results of both open calls for the same path. The archive column is more
    // lenient: an empty file opens as an archive, and so does an HG-3 file, since opening does not
    // judge what the bytes mean.
    const struct {
        const char* what;
        std::string path;
        rorerar_result image, archive; // RORERAR_UNKNOWN_ERROR: not tried
    } cases[] = {
        {"a FIFO", dir / "fifo", RORERAR_NOT_REGULAR_FILE, RORERAR_NOT_REGULAR_FILE},
        {"a device", "/dev/zero", RORERAR_NOT_REGULAR_FILE, RORERAR_NOT_REGULAR_FILE},
        {"a folder", dir.root().string(), RORERAR_NOT_REGULAR_FILE, RORERAR_NOT_REGULAR_FILE},
        {"a missing file", dir / "missing", RORERAR_CANNOT_OPEN, RORERAR_CANNOT_OPEN},
        {"1 TiB behind another magic", dir / "hg4", RORERAR_NOT_A_CONTAINER, RORERAR_UNKNOWN_ERROR},
        {"an empty file", dir / "empty", RORERAR_NOT_A_CONTAINER, RORERAR_OK},
        {"a container", dir / "sample.hg3", RORERAR_OK, RORERAR_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A successful call need not reset errno, so it is cleared here to make sure that the
        // value checked below was set during this call.
        errno = 0;
        // A non-null start value that is never read through. The next check but one then shows
        // that a failed open stores null and does not merely leave the handle alone.
        rorerar_image* image = reinterpret_cast<rorerar_image*>(&errno);
        EXPECT_EQ(rorerar_open_file(c.path.c_str(), nullptr, &image), c.image);
        EXPECT_EQ(image != nullptr, c.image == RORERAR_OK);
        // The missing file passes the system's ENOENT on to the caller. The other outcomes leave
        // errno at 0, the refusals too, so a program can tell a system error from a decision of
        // the library. It has to be checked before the archive call, which may set errno again.
        EXPECT_EQ(errno, c.image == RORERAR_CANNOT_OPEN ? ENOENT : 0);
        if (image) {
            EXPECT_EQ(rorerar_item_count(image), 4u);
        }
        rorerar_close(image);
        // The mark of a combination that is not tried. Opened as an archive, the file of 1 TiB has
        // no magic that could stop the reading early.
        if (c.archive == RORERAR_UNKNOWN_ERROR)
            continue;
        // Starts non-null for the same reason as image, so that the comparison after the call
        // means something in the refused cases.
        rorerar_archive* archive = reinterpret_cast<rorerar_archive*>(&errno);
        EXPECT_EQ(rorerar_archive_open_file(c.path.c_str(), nullptr, &archive), c.archive);
        EXPECT_EQ(archive != nullptr, c.archive == RORERAR_OK);
        rorerar_archive_close(archive);
    }
    EXPECT_STREQ(rorerar_describe(RORERAR_NOT_REGULAR_FILE), "not a regular file");
}

TEST(Library, DescribesEveryResultAsTheProgramsDo)
{
    // The phrases are compared letter by letter because programs print them: a change of wording
    // in the library has to be made here on purpose. The casts make codes outside the known ones,
    // negative and very large, which must fall back to a phrase and not index past a table.
    const std::pair<rorerar_result, const char*> phrases[] = {
        {RORERAR_STREAM_DAMAGED, "stream does not inflate"},
        {RORERAR_TRUNCATED, "the file ends before the data it announces"},
        {RORERAR_ARCHIVE_TRUNCATED, "the archive ends inside its compressed bytes"},
        {RORERAR_NOT_A_CONTAINER, "not an HG-3 or HG-2 file"}, // the library's own: the programs print "what's this?"
        {RORERAR_ENTRY_TOO_LARGE, "entry exceeds the size limit"},
        {RORERAR_TOO_MANY_ITEMS, "container holds more items than the limit"},
        {RORERAR_UNSUPPORTED_BIT_DEPTH, "bit depth is not 8 to 39 bits (1 to 4 bytes per pixel)"},
        {rorerar_result(100), "unknown error"}, // a code of no version yet
        {rorerar_result(-7), "unknown error"},
        {rorerar_result(1 << 30), "unknown error"},
        // The errors that the library never gives stand for no other.
        {RORERAR_UNKNOWN_ERROR, "unknown error"},
        {RORERAR_OK, "no error"},
        // Where the library's phrase differs from the programs'.
        {RORERAR_CANNOT_OPEN, "could not open the file"},
        {RORERAR_CANNOT_READ, "could not read the file"},
        {RORERAR_BUFFER_TOO_SMALL, "buffer is too small"},
        {RORERAR_CANNOT_WRITE, "could not write the file"},
        {RORERAR_CANNOT_REPLACE, "could not replace the file"},
        // Repacking's, as the repacking programs print them.
        {RORERAR_EDITED_SIZE_DIFFERS,
         "picture size is not that of its frame's other pictures; container not repacked"},
        {RORERAR_EDITED_OFF_CANVAS, "picture does not fit its canvas at its placement; container not repacked"},
    };
    for (const auto& [result, phrase] : phrases)
        EXPECT_STREQ(rorerar_describe(result), phrase);
    // Every code of the input's problems and of the calls has a phrase of
    // its own.
    std::set<std::string> seen;
    // The loop counts from the first to the last code of each range, so every number between them
    // has to be a known code. A new code added after the last of a range is not covered until the
    // range here is extended.
    for (const auto& [first, last] : {std::pair{RORERAR_TRUNCATED, RORERAR_ARCHIVE_TRUNCATED},
                                      std::pair{RORERAR_ENTRY_TOO_LARGE, RORERAR_TOO_MANY_ITEMS},
                                      std::pair{RORERAR_INVALID_ARGUMENT, RORERAR_CANNOT_READ},
                                      std::pair{RORERAR_EDIT_REFUSED, RORERAR_CANNOT_REPLACE}})
        for (int code = first; code <= last; ++code) {
            EXPECT_STRNE(rorerar_describe(rorerar_result(code)), "unknown error") << code;
            // insert(...).second is false when the text is already there. The set holds strings,
            // so equal phrases at different addresses count as the same, and it is shared by the
            // ranges, so a phrase may not return in another range either.
            EXPECT_TRUE(seen.insert(rorerar_describe(rorerar_result(code))).second) << code;
        }
}

// The library's formats of the container's pixels, the slow way.
Bytes reference_pixels(const Bytes& native, uint32_t pixel, rorerar_pixel_format format)
{
    // The native format is the container's bytes as they are; channel order and depth do not
    // matter to it.
    if (format == RORERAR_FORMAT_NATIVE)
        return native;
    // Widens 5 bits to 8 by repeating the top bits at the bottom, so that both ends of the range
    // are reached: 0 stays 0, 16 becomes 128 | 4 = 132, and 31 becomes 248 | 7 = 255. A plain
    // shift would end at 248.
    const auto widen = [](unsigned v) { return uint8_t(v << 3 | v >> 2); };
    Bytes out;
    // The condition takes whole pixels only, so p[0] to p[pixel - 1] lie inside native. An empty
    // row gives an empty result.
    for (size_t i = 0; i + pixel <= native.size(); i += pixel) {
        const uint8_t* p = native.data() + i;
        // Black and opaque to begin with: pixels of fewer than 4 bytes store no alpha and keep the
        // 255.
        uint8_t rgba[4] = {0, 0, 0, 255};
        if (pixel == 1) {
            // A single byte is a grey value or a value of an alpha map and goes into all three
            // colours.
            rgba[0] = rgba[1] = rgba[2] = p[0];
        } else if (pixel == 2) {
            // Two bytes, low byte first, hold 5 bits each of red, green and blue from bit 14 down.
            // The bytes 00 7C make the word 7C00 in hexadecimal, whose red is 31 and whose green
            // and blue are 0: the result is 255, 0, 0.
            const unsigned word = p[0] | p[1] << 8;
            rgba[0] = widen(word >> 10 & 31), rgba[1] = widen(word >> 5 & 31), rgba[2] = widen(word & 31);
        } else {
            // Stored as blue, green, red, so the first and third bytes change places. A fourth
            // byte is copied as stored, which agrees with the library's plain RGBA8 only for
            // pictures with some fourth byte other than 0; the rule for the rest has its own test
            // below.
            rgba[0] = p[2], rgba[1] = p[1], rgba[2] = p[0];
            if (pixel == 4)
                rgba[3] = p[3];
        }
        // RGB8 takes the first three bytes and drops the alpha, without blending it into the
        // colours.
        out.insert(out.end(), rgba, rgba + (format == RORERAR_FORMAT_RGB8 ? 3 : 4));
    }
    return out;
}

// Every format, stride and row order gives the rows that the container's
// own bytes convert to, and leaves the bytes between and past the rows alone.
TEST(Library, DecodesEveryPixelFormatAndLayout)
{
    // Collects the pairs of pixel size and format that were really compared, so that the test can
    // tell at its end whether the inputs covered them.
    std::vector<std::pair<uint32_t, rorerar_pixel_format>> seen;
    for (const std::string& path : containers()) {
        const Bytes input = testkit::read_file(path);
        // Both placements are run, because the rows on a canvas take another way through the
        // decoder than those of the picture alone. Here place_on_canvas asks for it, with the
        // edition left at its default.
        for (const bool on_canvas : {false, true}) {
            rorerar_options options;
            rorerar_default_options(&options);
            options.place_on_canvas = on_canvas;
            Handle handle;
            // Inputs that do not open are passed over. Whether they should open is compared with
            // the converter in the first test.
            if (rorerar_open_memory(input.data(), input.size(), &options, &handle.image) != RORERAR_OK)
                continue;
            for (size_t i = 0; i < rorerar_item_count(handle.image); ++i) {
                rorerar_item item;
                ASSERT_EQ(rorerar_get_item(handle.image, i, &item), RORERAR_OK);
                // Besides items that are no pixels this leaves out those of size 0. The expected
                // size below uses decoded_height - 1, which would wrap around for a height of 0.
                if ((item.kind != RORERAR_PICTURE && item.kind != RORERAR_ALPHA_MAP) || item.status != RORERAR_OK ||
                    item.decoded_size == 0)
                    continue;
                // The native decode is the source of everything expected below. Items whose
                // streams are damaged end here; their errors are compared with the converter's in
                // the first test.
                Bytes native(size_t(item.decoded_size));
                if (rorerar_decode(handle.image, i, native.data(), native.size()) != RORERAR_OK)
                    continue;
                // An alpha map is taken as one byte a pixel whatever its bytes_per_pixel says.
                const uint32_t pixel = item.kind == RORERAR_ALPHA_MAP ? 1 : item.bytes_per_pixel;
                const size_t native_row = size_t(item.decoded_width) * pixel;
                for (const rorerar_pixel_format format :
                     {RORERAR_FORMAT_NATIVE, RORERAR_FORMAT_RGB8, RORERAR_FORMAT_RGBA8}) {
                    // native_row / pixel is the width again. A row of 10 pixels of 2 bytes takes
                    // 20 bytes in the native format, 30 in RGB8 and 40 in RGBA8.
                    const size_t row = native_row / pixel * (format == RORERAR_FORMAT_NATIVE ? pixel
                                                             : format == RORERAR_FORMAT_RGB8  ? 3
                                                                                              : 4);
                    // A stride of 0 means rows without a gap, while row + 5 leaves 5 bytes after a
                    // row, in which a write too wide would show.
                    for (const size_t stride : {size_t(0), row + 5}) {
                        for (const uint32_t flags : {0u, RORERAR_ROWS_BOTTOM_UP}) {
                            SCOPED_TRACE(path + " " + item.where + " format " + std::to_string(format) + " stride " +
                                         std::to_string(stride) + " flags " + std::to_string(flags));
                            uint64_t size = 0;
                            ASSERT_EQ(rorerar_pixels_size(handle.image, i, format, stride, flags, &size), RORERAR_OK);
                            const size_t step = stride ? stride : row;
                            // The last row needs no gap after it. Three rows of 12 bytes at a
                            // stride of 17 take 17 x 2 + 12 = 46 bytes, not 51.
                            ASSERT_EQ(size, step * (item.decoded_height - 1) + row);
                            Bytes out(size_t(size) + 1, 0xA5);
                            // A capacity of one byte too little must be refused. This comes before
                            // the good decode on the same buffer, whose checks of the gaps would
                            // also notice bytes that the refused call put there.
                            EXPECT_EQ(rorerar_decode_pixels(handle.image, i, format, stride, flags, out.data(),
                                                            size_t(size) - 1),
                                      RORERAR_BUFFER_TOO_SMALL);
                            // The capacity given is one byte more than needed. That is allowed,
                            // and the extra byte must keep its 0xA5.
                            ASSERT_EQ(rorerar_decode_pixels(handle.image, i, format, stride, flags, out.data(),
                                                            out.size()),
                                      RORERAR_OK);
                            for (uint32_t y = 0; y < item.decoded_height; ++y) {
                                const Bytes native_row_bytes(native.begin() + long(y * native_row),
                                                             native.begin() + long((y + 1) * native_row));
                                // Rows stay numbered from the top. Bottom up, row y lies at height
                                // - 1 - y: of 3 rows the first is found at 2 x step. BOTTOM_UP is
                                // the sole flag in this loop, so any nonzero flags mean it.
                                const size_t at = size_t(flags ? item.decoded_height - 1 - y : y) * step;
                                ASSERT_EQ(Bytes(out.begin() + long(at), out.begin() + long(at + row)),
                                          reference_pixels(native_row_bytes, pixel, format))
                                    << "row " << y;
                                // The row that lies last in memory has no gap inside size: in the
                                // example of 46 bytes it starts at 34, and 34 + 17 is past the
                                // end.
                                if (stride && at + stride <= size) {
                                    EXPECT_EQ(Bytes(out.begin() + long(at + row), out.begin() + long(at + stride)),
                                              Bytes(5, 0xA5));
                                }
                            }
                            EXPECT_EQ(out.back(), 0xA5);
                            if (row > 0) {
                                // A stride that is not 0 but shorter than a row would make the
                                // rows overlap, so it is refused already when the size is asked
                                // for.
                                EXPECT_EQ(rorerar_pixels_size(handle.image, i, format, row - 1, flags, &size),
                                          RORERAR_INVALID_ARGUMENT);
                            }
                            // The search keeps each pair once, so the length of the list is the
                            // number of different pairs.
                            if (std::find(seen.begin(), seen.end(), std::make_pair(pixel, format)) == seen.end())
                                seen.emplace_back(pixel, format);
                        }
                    }
                }
                // Numbers on both sides of the known formats. item.decoded_size merely serves as a
                // place for the result; nothing reads it after this point.
                for (const int unknown : {3, -1})
                    EXPECT_EQ(rorerar_pixels_size(handle.image, i, rorerar_pixel_format(unknown), 0, 0,
                                                  &item.decoded_size),
                              RORERAR_INVALID_ARGUMENT);
                EXPECT_EQ(rorerar_decode_pixels(handle.image, i, RORERAR_FORMAT_NATIVE, 0, 2, native.data(),
                                                native.size()),
                          RORERAR_INVALID_ARGUMENT)
                    << "a flag of no version yet";
            }
        }
    }
    // Four pixel sizes, 1 to 4 bytes, times three formats make 12. If the committed inputs lose
    // their last picture of one depth, this fails although the remaining comparisons pass.
    EXPECT_EQ(seen.size(), 12u) << "each depth in each format";
}

// RGBA8 follows the kit's one rule of transparency, as rorerar --png does:
// a 4-byte picture (or canvas) whose fourth bytes are all 0 is opaque, any
// other shows its stored alpha; with RORERAR_STORED_ALPHA, and in the
// native format, the stored bytes stay.
TEST(Library, Rgba8FollowsTheRuleOfTransparencyAsPngFilesDo)
{
    const testkit::Picture varied = testkit::draw_picture(16, 12, 4, 5); // alpha 0 on a 2-pixel border
    // A copy whose colours stay and whose fourth bytes, at 3, 7, 11 and so on, become 0. Any
    // difference in how the two are shown then comes from the alpha alone.
    testkit::Picture zero = varied;
    for (size_t i = 3; i < zero.pixels.size(); i += 4)
        zero.pixels[i] = 0;
    // The rule looks at the pixels that are given out, not at those in the file. On the canvas of
    // 2 x 12 in the third case just the first two columns of the picture remain, which are part of
    // its border of alpha 0: alone it keeps its alpha, on that canvas it is opaque. The other
    // canvases of 20 x 16 hold the whole picture, as 3 + 16 and 2 + 12 fit.
    const struct {
        const char* what;
        testkit::Frame frame;
        bool opaque_alone, opaque_on_canvas; // at its own size, on its canvas
    } cases[] = {
        {"stored alpha", testkit::frame_for(varied, 3, 2, 20, 16), false, false},
        {"fourth bytes all 0", testkit::frame_for(zero, 3, 2, 20, 16), true, true},
        {"alpha only off the canvas", testkit::frame_for(varied, 0, 0, 2, 12), false, true},
        {"3 bytes a pixel", testkit::frame_for(testkit::draw_picture(16, 12, 3, 5), 3, 2, 20, 16), true, true},
    };
    for (const auto& c : cases) {
        const Bytes input = testkit::build_hg3({false, {c.frame}});
        for (const kit::Edition edition : {kit::Edition::v1_04, kit::Edition::v1_03}) {
            // The edition decides the placement, 1.03 on the canvas and 1.04 at the picture's own
            // size, for the converter and the library alike.
            const bool on_canvas = edition == kit::Edition::v1_03;
            SCOPED_TRACE(std::string(c.what) + (on_canvas ? " on the canvas" : ""));
            kit::ConvertOptions convert_options;
            convert_options.edition = edition;
            // Makes the converter write a PNG file, the reference for what a viewer of the picture
            // would see.
            convert_options.png = true;
            testkit::MemorySink sink;
            testkit::RecordingReporter reporter;
            kit::MemoryReader reader(input.data(), input.size());
            ASSERT_EQ(kit::convert_input(reader, "pic", sink, reporter, convert_options), kit::ConvertResult::clean);
            ASSERT_EQ(sink.order.size(), 1u);
            const pngtest::Decoded png = pngtest::decode(sink.files.at(sink.order[0]));
            ASSERT_TRUE(png.read) << png.problems;

            rorerar_options options;
            rorerar_default_options(&options);
            options.edition = on_canvas ? RORERAR_EDITION_1_03 : RORERAR_EDITION_1_04;
            Handle handle;
            ASSERT_EQ(rorerar_open_memory(input.data(), input.size(), &options, &handle.image), RORERAR_OK);
            rorerar_item item;
            ASSERT_EQ(rorerar_get_item(handle.image, 0, &item), RORERAR_OK);
            const size_t pixels = size_t(item.decoded_width) * item.decoded_height;
            // Must hold before the loops below, which use one pixel count to index the PNG file's
            // pixels as well as the library's.
            ASSERT_EQ(pixels, size_t(png.width) * png.height);
            // Three views of one item: rgba with the rule applied, stored with the flag that
            // switches the rule off, and native, from which the expected alpha is taken.
            Bytes rgba(pixels * 4), stored(pixels * 4), native(size_t(item.decoded_size));
            ASSERT_EQ(rorerar_decode_pixels(handle.image, 0, RORERAR_FORMAT_RGBA8, 0, 0, rgba.data(), rgba.size()),
                      RORERAR_OK);
            ASSERT_EQ(rorerar_decode_pixels(handle.image, 0, RORERAR_FORMAT_RGBA8, 0, RORERAR_STORED_ALPHA,
                                            stored.data(), stored.size()),
                      RORERAR_OK);
            ASSERT_EQ(rorerar_decode(handle.image, 0, native.data(), native.size()), RORERAR_OK);

            // The PNG file's pixels, opaque where it has no alpha channel.
            Bytes png_rgba;
            // Three channels mean that the converter left the alpha out because the picture is
            // opaque, four that it kept it. Both are brought to 4 bytes a pixel so that they
            // compare with RGBA8 directly.
            const size_t channels = size_t(png.channels);
            for (size_t p = 0; p < pixels; ++p) {
                png_rgba.insert(png_rgba.end(), png.pixels.begin() + long(p * channels),
                                png.pixels.begin() + long(p * channels + 3));
                png_rgba.push_back(channels == 4 ? png.pixels[p * 4 + 3] : 255);
            }
            EXPECT_TRUE(rgba == png_rgba) << "RGBA8 differs from the PNG file";
            const bool opaque = on_canvas ? c.opaque_on_canvas : c.opaque_alone;
            // Counts the pixels that are partly transparent, with a stored alpha from 1 to 254.
            size_t shown = 0;
            for (size_t p = 0; p < pixels; ++p) {
                // Pixels of 3 bytes store no alpha, and 255 stands for it, with and without
                // RORERAR_STORED_ALPHA.
                const uint8_t kept = item.bytes_per_pixel == 4 ? native[p * 4 + 3] : 255;
                ASSERT_EQ(stored[p * 4 + 3], kept) << "pixel " << p;
                ASSERT_EQ(rgba[p * 4 + 3], opaque ? 255 : kept) << "pixel " << p;
                shown += kept != 0 && kept != 255;
            }
            // Guards the cases themselves: one that is expected to keep its alpha must contain
            // partly transparent pixels, or the checks above could pass without showing anything.
            // One that is expected to be opaque must have none.
            EXPECT_EQ(shown != 0, !opaque) << "the case shows the rule";

            // Bottom row first and padded, the rule is the same.
            const size_t row = size_t(item.decoded_width) * 4, stride = row + 3;
            // Holds a gap after the last row too, 3 bytes more than the call needs, so the check
            // of the gaps can run over every row without an exception for the last.
            Bytes laid(stride * item.decoded_height, 0xA5);
            ASSERT_EQ(rorerar_decode_pixels(handle.image, 0, RORERAR_FORMAT_RGBA8, stride, RORERAR_ROWS_BOTTOM_UP,
                                            laid.data(), laid.size()),
                      RORERAR_OK);
            for (uint32_t y = 0; y < item.decoded_height; ++y) {
                // The row that is number y from the top in rgba is number height - 1 - y in memory
                // here.
                const size_t at = size_t(item.decoded_height - 1 - y) * stride;
                ASSERT_TRUE(Bytes(laid.begin() + long(at), laid.begin() + long(at + row)) ==
                            Bytes(rgba.begin() + long(y * row), rgba.begin() + long((y + 1) * row)))
                    << "row " << y;
                ASSERT_EQ(Bytes(laid.begin() + long(at + row), laid.begin() + long(at + stride)), Bytes(3, 0xA5));
            }
        }
    }
}

Bytes sample_hg3()
{
    return testkit::read_file(std::string(KIT_SOURCE_DIR) + "/examples/sample.hg3");
}

TEST(Library, RefusesOptionsOutsideTheirRange)
{
    const Bytes sample = sample_hg3();
    // The change is a plain function pointer, which lambdas without captures convert to. Each is
    // applied to fresh defaults, so a refusal comes from the fields that it sets and from nothing
    // else.
    struct Case {
        const char* what;
        void (*change)(rorerar_options&);
        rorerar_result expected;
    };
    const Case cases[] = {
        {"the defaults", [](rorerar_options&) {}, RORERAR_OK},
        {"a picture limit of 0", [](rorerar_options& o) { o.max_picture_bytes = 0; }, RORERAR_INVALID_ARGUMENT},
        {"an entry limit of 0", [](rorerar_options& o) { o.max_entry_bytes = 0; }, RORERAR_INVALID_ARGUMENT},
        {"an item limit of 0", [](rorerar_options& o) { o.max_items = 0; }, RORERAR_INVALID_ARGUMENT},
        {"place_on_canvas 2", [](rorerar_options& o) { o.place_on_canvas = 2; }, RORERAR_INVALID_ARGUMENT},
        {"edition 105", [](rorerar_options& o) { o.edition = 105; }, RORERAR_INVALID_ARGUMENT},
        {"no size", [](rorerar_options& o) { o.size = 0; }, RORERAR_INVALID_ARGUMENT},
        {"a size below the first options'", [](rorerar_options& o) { o.size = 8; }, RORERAR_INVALID_ARGUMENT},
        {"limits past the format's", [](rorerar_options& o) { o.max_picture_bytes = o.max_entry_bytes = UINT64_MAX; },
         RORERAR_OK},
    };
    // The same options go to both open calls, as they share one type and must be checked alike, an
    // entry limit of 0 by the image call too. The HG-3 bytes do for the archive as well, since
    // opening one does not examine its entries. After a refusal both handles are null, which the
    // close calls accept.
    for (const Case& c : cases) {
        rorerar_options options;
        rorerar_default_options(&options);
        c.change(options);
        rorerar_image* image = nullptr;
        rorerar_archive* archive = nullptr;
        EXPECT_EQ(rorerar_open_memory(sample.data(), sample.size(), &options, &image), c.expected) << c.what;
        EXPECT_EQ(rorerar_archive_open_memory(sample.data(), sample.size(), &options, &archive), c.expected) << c.what;
        rorerar_close(image);
        rorerar_archive_close(archive);
    }

    // A newer program's larger options: what this library does not know of
    // must be 0.
    struct Newer {
        // Must stay the first member: the library gets the address of known and, from its size
        // field, learns how many bytes behind that address belong to the options. The {} sets the
        // unknown fields to 0.
        rorerar_options known;
        uint32_t unknown[2];
    } newer{};
    rorerar_default_options(&newer.known);
    // After the defaults, which set size themselves and would overwrite it. From here on the
    // library may read to the end of newer.
    newer.known.size = sizeof newer;
    rorerar_image* image = nullptr;
    EXPECT_EQ(rorerar_open_memory(sample.data(), sample.size(), &newer.known, &image), RORERAR_OK);
    rorerar_close(image);
    // A nonzero field that the library does not know asks for something it cannot do. It refuses
    // instead of ignoring the wish.
    newer.unknown[1] = 1;
    EXPECT_EQ(rorerar_open_memory(sample.data(), sample.size(), &newer.known, &image), RORERAR_INVALID_ARGUMENT);
}

// A failed call leaves zeros, never what was there before; a larger item of
// a newer program gets zeros past what this library knows.
TEST(Library, GetItemFillsTheCallersSizeAndZeroesOnFailure)
{
    const Bytes sample = sample_hg3();
    Handle handle;
    ASSERT_EQ(rorerar_open_memory(sample.data(), sample.size(), nullptr, &handle.image), RORERAR_OK);
    // Stands for the item of a newer program: the known fields first, 16 bytes behind them that
    // this library has no name for.
    struct Larger {
        rorerar_item item;
        uint8_t more[16];
    } larger;
    const Bytes zeros(sizeof larger, 0);
    // Filled with 0xA5 first, so that zeros found afterwards were written by the call. The same is
    // done again before the next call that is to be checked.
    std::memset(&larger, 0xA5, sizeof larger);
    EXPECT_EQ(rorerar_get_item(handle.image, 99, &larger.item), RORERAR_NO_SUCH_ITEM);
    EXPECT_EQ(std::memcmp(&larger.item, zeros.data(), sizeof larger.item), 0);
    std::memset(&larger, 0xA5, sizeof larger);
    // Told the larger size, the call has to write to all of it: the known fields from the item,
    // zeros into the rest. Without them a newer program would read its new fields from
    // uninitialised memory.
    EXPECT_EQ(rorerar_get_item_sized(handle.image, 0, &larger.item, sizeof larger), RORERAR_OK);
    EXPECT_EQ(larger.item.kind, RORERAR_PICTURE);
    EXPECT_EQ(std::memcmp(larger.more, zeros.data(), sizeof larger.more), 0);
    // A size too small for the item is refused and not filled in part.
    EXPECT_EQ(rorerar_get_item_sized(handle.image, 0, &larger.item, 8), RORERAR_INVALID_ARGUMENT);
    EXPECT_EQ(rorerar_get_item(nullptr, 0, &larger.item), RORERAR_INVALID_ARGUMENT);
    EXPECT_EQ(larger.item.kind, 0);

    rorerar_archive* archive = nullptr;
    const Bytes zt = testkit::read_file(std::string(KIT_SOURCE_DIR) + "/examples/sample.zt");
    ASSERT_EQ(rorerar_archive_open_memory(zt.data(), zt.size(), nullptr, &archive), RORERAR_OK);
    rorerar_entry entry;
    // A caller who overlooks the error must find a null name here and not an old pointer, so the
    // entry is filled with 0xA5 before the call that fails.
    std::memset(&entry, 0xA5, sizeof entry);
    EXPECT_EQ(rorerar_archive_get_entry(archive, 99, &entry), RORERAR_NO_SUCH_ITEM);
    EXPECT_EQ(entry.name, nullptr);
    EXPECT_EQ(entry.unpacked_size, 0u);
    rorerar_archive_close(archive);
}

// A tag name that fills its 8 bytes is handed out whole and ended by a NUL,
// nothing of the item's other fields behind it.
TEST(Library, ATagNameOfEightBytesEndsInANul)
{
    testkit::Frame frame = testkit::frame_for(testkit::draw_picture(2, 2, 3, 1));
    // Added after the picture's tag, so the blob is item 1. Its name uses all 8 bytes and has no
    // NUL of its own in the file.
    frame.tags.push_back(testkit::blob_tag(testkit::sample_png(), "abcdefgh"));
    const Bytes input = testkit::build_hg3({false, {frame}});
    Handle handle;
    ASSERT_EQ(rorerar_open_memory(input.data(), input.size(), nullptr, &handle.image), RORERAR_OK);
    rorerar_item item;
    ASSERT_EQ(rorerar_get_item(handle.image, 1, &item), RORERAR_OK);
    // The whole array is compared, 9 bytes with the NUL. Both strings get their length explicitly,
    // because one built from a plain pointer would stop at the NUL and prove nothing about it.
    EXPECT_EQ(std::string(item.tag_name, sizeof item.tag_name), std::string("abcdefgh\0", 9));
}

// A file of a great many empty tags opens with the first max_items of them
// and a problem that says why the walk stopped.
TEST(Library, StopsAtTheItemLimit)
{
    // One picture and 20 empty blobs make 21 items. The limits lie well below that, exactly on it
    // and one above, as a limit equal to the number of items must not count as exceeded.
    testkit::Frame frame = testkit::frame_for(testkit::draw_picture(2, 2, 3, 1));
    for (int i = 0; i < 20; ++i)
        frame.tags.push_back(testkit::blob_tag({}, "x"));
    const Bytes input = testkit::build_hg3({false, {frame}});
    for (const uint32_t limit : {1u, 5u, 21u, 22u}) {
        rorerar_options options;
        rorerar_default_options(&options);
        options.max_items = limit;
        Handle handle;
        ASSERT_EQ(rorerar_open_memory(input.data(), input.size(), &options, &handle.image), RORERAR_OK);
        const size_t count = rorerar_item_count(handle.image);
        rorerar_item last;
        ASSERT_EQ(rorerar_get_item(handle.image, count - 1, &last), RORERAR_OK);
        if (limit >= 21) {
            EXPECT_EQ(count, 21u);
            EXPECT_EQ(last.status, RORERAR_OK);
        } else {
            // The problem comes on top of the items that the limit allows. With a limit of 5 the
            // items 0 to 4 are real, item 5 is the problem, the count is 6, and the place names
            // tag 5, the first that was not taken.
            EXPECT_EQ(count, limit + 1);
            EXPECT_EQ(last.kind, RORERAR_PROBLEM);
            EXPECT_EQ(last.status, RORERAR_TOO_MANY_ITEMS);
            EXPECT_STREQ(last.where, ("frame 0, tag " + std::to_string(limit)).c_str());
        }
    }
}

TEST(Library, InflatesEntriesStraightIntoTheCallersBuffer)
{
    const Bytes text = testkit::pattern_bytes(100000, 3);
    const Bytes archive_bytes = testkit::build_zt({testkit::zt_entry("a.bin", text), testkit::zt_entry("empty", {})});
    const Bytes damaged = testkit::read_file(std::string(KIT_SOURCE_DIR) + "/tests/hostile/cases/zt_entry_damaged.zt");
    // SIZE_MAX is a mark in two fields: as capacity it stands for a NULL buffer, as inflated_size
    // for the size that the entry itself declares, which for the damaged file is not written down
    // here.
    struct Case {
        const char* what;
        const Bytes* archive;
        size_t index;
        uint64_t max_entry_bytes;
        size_t capacity; // SIZE_MAX: a NULL buffer
        rorerar_result expected;
        size_t inflated_size;
    };
    // The size query answers from the entry's declared size without inflating, so the damaged
    // entry passes it and fails only when it is inflated. The limit of 1000 is compared with an
    // entry of 100000 bytes and refuses it even though the buffer would hold it.
    const Case cases[] = {
        {"the size query", &archive_bytes, 0, RORERAR_DEFAULT_MAX_BYTES, SIZE_MAX, RORERAR_BUFFER_TOO_SMALL,
         text.size()},
        {"exactly the size", &archive_bytes, 0, RORERAR_DEFAULT_MAX_BYTES, text.size(), RORERAR_OK, text.size()},
        {"more than the size", &archive_bytes, 0, RORERAR_DEFAULT_MAX_BYTES, text.size() + 10, RORERAR_OK,
         text.size()},
        {"a byte too little", &archive_bytes, 0, RORERAR_DEFAULT_MAX_BYTES, text.size() - 1,
         RORERAR_BUFFER_TOO_SMALL, text.size()},
        {"past the entry limit", &archive_bytes, 0, 1000, text.size(), RORERAR_ENTRY_TOO_LARGE, 0},
        {"an entry without data", &archive_bytes, 1, RORERAR_DEFAULT_MAX_BYTES, SIZE_MAX, RORERAR_OK, 0},
        {"the size query of a damaged entry", &damaged, 0, RORERAR_DEFAULT_MAX_BYTES, SIZE_MAX,
         RORERAR_BUFFER_TOO_SMALL, SIZE_MAX},
        {"a damaged entry", &damaged, 0, RORERAR_DEFAULT_MAX_BYTES, 1 << 20, RORERAR_STREAM_DAMAGED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rorerar_options options;
        rorerar_default_options(&options);
        options.max_entry_bytes = c.max_entry_bytes;
        rorerar_archive* archive = nullptr;
        ASSERT_EQ(rorerar_archive_open_memory(c.archive->data(), c.archive->size(), &options, &archive), RORERAR_OK);
        rorerar_entry entry;
        ASSERT_EQ(rorerar_archive_get_entry(archive, c.index, &entry), RORERAR_OK);
        Bytes buffer(c.capacity == SIZE_MAX ? 0 : c.capacity);
        // A value that no case expects. It shows that the call sets the size in every case, to 0
        // where it fails with another error than a short buffer.
        size_t inflated = 12345;
        EXPECT_EQ(rorerar_archive_inflate(archive, c.index, c.capacity == SIZE_MAX ? nullptr : buffer.data(),
                                          buffer.size(), &inflated),
                  c.expected);
        EXPECT_EQ(inflated, c.inflated_size == SIZE_MAX ? entry.unpacked_size : c.inflated_size);
        // The entry without data also succeeds but has nothing to compare with text, so a size of
        // 0 is left out.
        if (c.expected == RORERAR_OK && inflated) {
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + long(inflated)), text);
        }
        rorerar_archive_close(archive);
    }
}

// What a program reserves for an entry can follow what the entry inflates
// to: rorerar_archive_inflated_size counts it, a buffer too small is told
// it, and the size query never names more than max_entry_bytes; an entry
// that declares 4 GiB but inflates to 1000 bytes needs 1000.
TEST(Library, EntryMemoryFollowsWhatItInflatesTo)
{
    const Bytes text = testkit::pattern_bytes(1000, 4);
    // The packed bytes stay valid and inflate to 1000; just the declared size is raised to the
    // largest that the field holds, a byte short of 4 GiB.
    testkit::ZtEntry overstated = testkit::zt_entry("overstated.bin", text);
    overstated.unpacked_size = UINT32_MAX;
    // Declares as much as the first but inflates to 5000 bytes, so a limit of 2000 lies between
    // the two: the first can be measured, this one is refused during the count.
    testkit::ZtEntry long_overstated = testkit::zt_entry("long.bin", testkit::pattern_bytes(5000, 5));
    long_overstated.unpacked_size = UINT32_MAX;
    testkit::ZtEntry damaged = testkit::zt_entry("damaged.bin", text);
    // One flipped bit in the first packed byte is enough to make the stream fail.
    damaged.packed.at(0) ^= 1;
    testkit::ZtEntry understated = testkit::zt_entry("understated.bin", text);
    // Declares 999 bytes for a stream of 1000, the smallest excess there is.
    understated.unpacked_size = uint32_t(text.size() - 1);
    // The order fixes the indices in the table below: 0 overstated, 1 exact, 2 long, 3 damaged, 4
    // understated, 5 empty. Index 6 is the first past the end.
    const Bytes archive_bytes = testkit::build_zt({overstated, testkit::zt_entry("exact.bin", text), long_overstated,
                                                   damaged, understated, testkit::zt_entry("empty", {})});
    // Three ways to ask for a size: measure inflates and counts without a buffer, query passes a
    // NULL buffer, and inflate passes one of the case's capacity.
    enum Call { measure, query, inflate };
    // With a limit of 2000, the first entry shows the difference between the calls: measure counts
    // 1000 bytes and succeeds, while query goes by the declared size and is refused. A buffer of
    // 999 bytes is told 1000, what the entry really needs, and not the 4 GiB that it declares.
    const struct {
        const char* what;
        size_t index;
        uint64_t max_entry_bytes;
        Call call;
        size_t capacity;
        rorerar_result expected;
        size_t size;
    } cases[] = {
        {"the measure of 4 GiB declared", 0, RORERAR_DEFAULT_MAX_BYTES, measure, 0, RORERAR_OK, 1000},
        {"a buffer of what it inflates to", 0, RORERAR_DEFAULT_MAX_BYTES, inflate, 1000, RORERAR_OK, 1000},
        {"a buffer too small", 0, RORERAR_DEFAULT_MAX_BYTES, inflate, 999, RORERAR_BUFFER_TOO_SMALL, 1000},
        {"the measure within the limit", 0, 2000, measure, 0, RORERAR_OK, 1000},
        {"the size query past the limit", 0, 2000, query, 0, RORERAR_ENTRY_TOO_LARGE, 0},
        {"the size query within the limit", 1, 2000, query, 0, RORERAR_BUFFER_TOO_SMALL, 1000},
        {"the measure of an exact entry", 1, 2000, measure, 0, RORERAR_OK, 1000},
        {"the measure past the limit", 2, 2000, measure, 0, RORERAR_ENTRY_TOO_LARGE, 0},
        {"the measure of a damaged entry", 3, RORERAR_DEFAULT_MAX_BYTES, measure, 0, RORERAR_STREAM_DAMAGED, 0},
        {"the measure past the declared size", 4, RORERAR_DEFAULT_MAX_BYTES, measure, 0,
         RORERAR_STREAM_EXCEEDS_DECLARED_SIZE, 0},
        {"the measure of an entry without data", 5, RORERAR_DEFAULT_MAX_BYTES, measure, 0, RORERAR_OK, 0},
        {"the measure past the last entry", 6, RORERAR_DEFAULT_MAX_BYTES, measure, 0, RORERAR_NO_SUCH_ITEM, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rorerar_options options;
        rorerar_default_options(&options);
        options.max_entry_bytes = c.max_entry_bytes;
        rorerar_archive* archive = nullptr;
        ASSERT_EQ(rorerar_archive_open_memory(archive_bytes.data(), archive_bytes.size(), &options, &archive),
                  RORERAR_OK);
        Bytes buffer(c.capacity);
        // As above, a start value that no case expects, so that a size the call did not set cannot
        // pass for a right one.
        size_t size = 12345;
        const rorerar_result result =
            c.call == measure ? rorerar_archive_inflated_size(archive, c.index, &size)
            : c.call == query ? rorerar_archive_inflate(archive, c.index, nullptr, 0, &size)
                              : rorerar_archive_inflate(archive, c.index, buffer.data(), buffer.size(), &size);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(size, c.size);
        // The capacity equals the inflated size in the case that succeeds, so the whole buffer can
        // be compared.
        if (c.call == inflate && result == RORERAR_OK) {
            EXPECT_TRUE(buffer == text);
        }
        rorerar_archive_close(archive);
    }
    EXPECT_EQ(rorerar_archive_inflated_size(nullptr, 0, nullptr), RORERAR_INVALID_ARGUMENT);
}

TEST(Library, VersionsAgree)
{
    // The functions answer from the shared library that was loaded, the macros from the header
    // that this test was compiled with. A difference means that the two do not belong together.
    EXPECT_EQ(rorerar_version_number(), uint32_t(RORERAR_VERSION_NUMBER));
    EXPECT_EQ(std::string(rorerar_version()), std::to_string(RORERAR_VERSION_MAJOR) + "." +
                                                  std::to_string(RORERAR_VERSION_MINOR) + "." +
                                                  std::to_string(RORERAR_VERSION_PATCH));
}

} // namespace
