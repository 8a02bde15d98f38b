// The library under several threads, as a browsing program uses it: threads
// on handles of their own, and threads sharing one handle through the calls
// that take it const. Every thread must get what one thread alone gets.
// Run under ThreadSanitizer in CI (the ctest label "threads").
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "library/include/rorerar.h"
#include "tests/support/encoder.h"

namespace {

using testkit::Bytes;

// Six threads let options_for, which cycles by 2 and by 3, give every pairing of canvas and
// edition. With fewer than six, canvas placement under 1.03 would drop out, since only thread 5
// has both.
constexpr int thread_count = 6;

// A container of every depth, large enough for the threads to overlap, an
// alpha map and an embedded file; and an archive of two entries.
Bytes container()
{
    testkit::Hg3File file;
    for (uint32_t depth = 1; depth <= 4; ++depth) {
        const testkit::Picture picture = testkit::draw_picture(160, 90, depth, depth);
        testkit::Frame frame = testkit::frame_for(picture, 7, 5, 200, 120);
        // The map holds one byte per pixel, 14400 for 160 by 90, and its value differs by depth
        // (40, 80, 120, 160), so that a map taken from another frame would show in the results.
        frame.tags.push_back(testkit::alpha_tag(Bytes(size_t(160) * 90, uint8_t(depth * 40))));
        frame.tags.push_back(testkit::blob_tag(testkit::sample_png()));
        file.frames.push_back(frame);
    }
    return testkit::build_hg3(file);
}

Bytes archive()
{
    // One entry is long and the other is three bytes, so the threads overlap inside the first and
    // still have to move on to a second.
    return testkit::build_zt({testkit::zt_entry("a.bin", testkit::pattern_bytes(300000, 1)),
                              testkit::zt_entry("b.txt", testkit::text("two"))});
}

// Everything that one pass over a handle gives: every item in every
// format, on the canvas or not.
std::vector<Bytes> decode_everything(const rorerar_image* image)
{
    // Items that cannot be described, and formats whose size is refused, are left out, so a call
    // that fails under threads alone makes the list shorter and the comparison unequal.
    std::vector<Bytes> out;
    for (size_t i = 0; i < rorerar_item_count(image); ++i) {
        rorerar_item item;
        if (rorerar_get_item(image, i, &item) != RORERAR_OK || item.status != RORERAR_OK)
            continue;
        for (const rorerar_pixel_format format : {RORERAR_FORMAT_NATIVE, RORERAR_FORMAT_RGB8, RORERAR_FORMAT_RGBA8}) {
            uint64_t size = 0;
            if (rorerar_pixels_size(image, i, format, 0, RORERAR_ROWS_BOTTOM_UP, &size) != RORERAR_OK)
                continue;
            // The buffer is exactly the size reported, which holds only while both calls get the
            // same format, fourth argument and row order. Change them together.
            Bytes pixels(static_cast<size_t>(size));
            const rorerar_result result =
                rorerar_decode_pixels(image, i, format, 0, RORERAR_ROWS_BOTTOM_UP, pixels.data(), pixels.size());
            // A failed decode is recorded as a single byte holding its result code, so the entry
            // keeps its place in the list and differing errors can be told apart.
            out.push_back(result == RORERAR_OK ? pixels : Bytes{uint8_t(result)});
        }
    }
    return out;
}

std::vector<Bytes> inflate_everything(const rorerar_archive* archive)
{
    std::vector<Bytes> out;
    for (size_t i = 0; i < rorerar_archive_entry_count(archive); ++i) {
        rorerar_entry entry;
        if (rorerar_archive_get_entry(archive, i, &entry) != RORERAR_OK)
            continue;
        Bytes bytes(entry.unpacked_size);
        size_t size = 0;
        const rorerar_result result = rorerar_archive_inflate(archive, i, bytes.data(), bytes.size(), &size);
        // Cut to the length actually written. A failed inflation leaves an empty element, which
        // keeps the later entries at their positions.
        bytes.resize(result == RORERAR_OK ? size : 0);
        out.push_back(bytes);
    }
    return out;
}

// Runs body(thread) on thread_count threads that start together.
template <class Body>
void on_threads(Body body)
{
    // The counter starts at the number of threads created below. Each thread takes one off and
    // yields until it reaches 0, so none enters body before the last has started. If the loop made
    // fewer threads than the counter expects, they would wait forever.
    std::atomic<int> waiting{thread_count};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
            body(t);
        });
    // The threads hold references to body and waiting, which live in this call, so it must not
    // return before all are joined. The joins also make the results visible to the caller.
    for (std::thread& thread : threads)
        thread.join();
}

rorerar_options options_for(int thread)
{
    rorerar_options options;
    rorerar_default_options(&options);
    // Thread 0 gets no canvas and 1.04, thread 1 canvas and 1.04, thread 2 no canvas and 1.03, and
    // thread 5 canvas and 1.03.
    options.place_on_canvas = thread % 2;
    options.edition = thread % 3 == 2 ? RORERAR_EDITION_1_03 : RORERAR_EDITION_1_04;
    return options;
}

TEST(LibraryThreads, HandlesOfTheirOwnDecodeAsOneThreadAlone)
{
    const Bytes input = container();
    const Bytes zt = archive();
    // The images need one expected list per thread because their options differ. For the archive a
    // single list serves, so its bytes are required to be the same under each thread's options as
    // under null.
    std::vector<std::vector<Bytes>> expected(thread_count);
    for (int t = 0; t < thread_count; ++t) {
        const rorerar_options options = options_for(t);
        rorerar_image* image = nullptr;
        ASSERT_EQ(rorerar_open_memory(input.data(), input.size(), &options, &image), RORERAR_OK);
        expected[t] = decode_everything(image);
        rorerar_close(image);
    }
    rorerar_archive* alone = nullptr;
    ASSERT_EQ(rorerar_archive_open_memory(zt.data(), zt.size(), nullptr, &alone), RORERAR_OK);
    const std::vector<Bytes> entries = inflate_everything(alone);
    rorerar_archive_close(alone);

    // Sized before the threads start and not resized while they run. Each thread writes only the
    // element of its own number, so no lock is needed.
    std::vector<std::vector<Bytes>> got(thread_count);
    std::vector<std::vector<Bytes>> got_entries(thread_count);
    on_threads([&](int t) {
        const rorerar_options options = options_for(t);
        rorerar_image* image = nullptr;
        // A failed open leaves the thread's element empty; the comparisons wait until the main
        // thread has joined the others.
        if (rorerar_open_memory(input.data(), input.size(), &options, &image) == RORERAR_OK)
            got[t] = decode_everything(image);
        rorerar_close(image);
        rorerar_archive* archive = nullptr;
        if (rorerar_archive_open_memory(zt.data(), zt.size(), &options, &archive) == RORERAR_OK)
            got_entries[t] = inflate_everything(archive);
        rorerar_archive_close(archive);
    });
    for (int t = 0; t < thread_count; ++t) {
        EXPECT_EQ(got[t], expected[t]) << "thread " << t;
        EXPECT_EQ(got_entries[t], entries) << "thread " << t;
    }
}

TEST(LibraryThreads, OneSharedHandleDecodesAsOneThreadAlone)
{
    const Bytes input = container();
    const Bytes zt = archive();
    rorerar_image* image = nullptr;
    ASSERT_EQ(rorerar_open_memory(input.data(), input.size(), nullptr, &image), RORERAR_OK);
    rorerar_archive* archive = nullptr;
    ASSERT_EQ(rorerar_archive_open_memory(zt.data(), zt.size(), nullptr, &archive), RORERAR_OK);
    const std::vector<Bytes> expected = decode_everything(image);
    const std::vector<Bytes> entries = inflate_everything(archive);
    // Two empty lists would compare equal, so the lone pass must first yield something. An item
    // adds at most three results, so more than 20 means at least seven items were decoded.
    ASSERT_GT(expected.size(), 20u);

    std::vector<std::vector<Bytes>> got(thread_count);
    std::vector<std::vector<Bytes>> got_entries(thread_count);
    on_threads([&](int t) {
        got[t] = decode_everything(image);
        got_entries[t] = inflate_everything(archive);
    });
    for (int t = 0; t < thread_count; ++t) {
        EXPECT_EQ(got[t], expected) << "thread " << t;
        EXPECT_EQ(got_entries[t], entries) << "thread " << t;
    }
    // Both handles are closed only after on_threads has joined every thread that was reading them.
    rorerar_close(image);
    rorerar_archive_close(archive);
}

} // namespace
