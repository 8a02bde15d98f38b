// The memory bound of one run of the whole conversion or extraction,
// checked against the allocator's own record: from the input's own headers
// and streams, with the programs' own size limits, the fuzz target computes
// what one run may hold at once, and traps as soon as the run holds more.
//
// Nothing is kept from one item of an input to the next, so a run may hold
// a small constant and the most that one item may hold:
//   encoded picture  its packed streams; the control stream inflated up to
//                    32 + T/4 bytes and the data stream up to T bytes (T
//                    from the head of the control stream), each within what
//                    inflate/inflate.h promises of the inflater's buffer;
//                    the list of the runs, at most 16 bytes more than T
//                    and than 8 bytes for each byte of the control stream;
//                    then, once the rows fit in T, the plane windows and the
//                    writer's buffers: the BMP writer's chunk and two padded
//                    rows, or where the edition places pictures on their
//                    canvas (1.03) the writer's chunk and two canvas rows,
//                    the chunk of picture rows and two rows
//   alpha map        its packed stream, the map inflated up to width times
//                    height bytes, and its padded rows for the BMP writer
//   other tag        its content
//   archive entry    its packed bytes and its inflated size
// The layouts are parsed here on their own (containers/hg3_walk.h,
// containers/hg2.h and containers/zt_walk.h describe them), so that a walk
// that takes a wrong size does not move its own bound with it.
#pragma once

#include <sanitizer/allocator_interface.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/byte_buffer.h"
#include "inflate/inflate.h"
#include "containers/edition.h"
#include "picture_files/bmp_writer.h"
#include "decode/image_block.h"
#include "decode/zero_runs.h"

namespace fuzzkit {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = KiB * KiB;

// What a run holds whatever its input: the inflater's state (zlib's is its
// 32 KiB window and about 7 KiB, libdeflate's less), names and messages.
constexpr uint64_t run_constant = 64 * KiB;

// What one fuzz run may take. Memory: libFuzzer's -malloc_limit_mb in
// .ci/fuzz.sh; an input whose bound is larger may rightly allocate more
// (picture rows of many MiB), so it is not run. Time: the checking sink
// takes only the first MiB of an output, but an edition that places
// pictures on their canvas (1.03) builds every picture row below the canvas
// before the canvas rows above them, however little of the canvas is taken,
// at some 50 MB a second in the fuzzing build; a picture of more bytes of
// rows is not run in such an edition.
constexpr uint64_t memory_budget = 16 * MiB;
constexpr uint64_t canvas_rows_budget = 32 * MiB;

// What the bound of a run is, and the most bytes of rows that it builds
// whatever the sink takes.
struct RunCost {
    uint64_t memory = run_constant;
    uint64_t rows = 0;

    bool within_budget() const { return memory <= memory_budget && rows <= canvas_rows_budget; }
};

// ---- The allocator's record ----

namespace watch {

// Counted for the thread that watches only, so that libFuzzer's own threads
// do not show; the hooks allocate nothing.
inline thread_local bool on = false;
inline thread_local int64_t held = 0;
inline thread_local int64_t peak = 0;
inline thread_local int64_t bound = 0;

inline void exceeded()
{
    on = false;
    std::fprintf(stderr, "memory bound: the run holds %lld bytes, its input allows %lld\n", (long long)held,
                 (long long)bound);
    __builtin_trap();
}

inline void on_malloc(const volatile void*, size_t size)
{
    if (!on)
        return;
    held += int64_t(size);
    peak = std::max(peak, held);
    if (held > bound)
        exceeded();
}

// Called while the block is still allocated, so that its size can be asked.
inline void on_free(const volatile void* block)
{
    if (on && block)
        held -= int64_t(__sanitizer_get_allocated_size(block));
}

} // namespace watch

// Watches what this thread allocates while it lives, and traps as soon as
// more than bound bytes are held at once.
class AllocationWatch {
public:
    explicit AllocationWatch(uint64_t bound)
    {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(watch::on_malloc, watch::on_free);
        if (!installed)
            __builtin_trap();
        watch::held = watch::peak = 0;
        watch::bound = int64_t(bound);
        watch::on = true;
    }
    ~AllocationWatch() { watch::on = false; }
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    uint64_t peak() const { return uint64_t(watch::peak); }
};

// With KIT_FUZZ_SHOW_PEAK set, each run prints its peak and its bound.
inline void show_peak(uint64_t peak, uint64_t bound)
{
    static const bool show = std::getenv("KIT_FUZZ_SHOW_PEAK") != nullptr;
    if (show)
        std::fprintf(stderr, "peak %llu of bound %llu bytes\n", (unsigned long long)peak, (unsigned long long)bound);
}

// ---- The bounds ----

// What the allocator is asked for to hold a buffer of size bytes: large
// buffers are rounded up to whole huge pages (base/byte_buffer.h).
inline uint64_t allocated(uint64_t size)
{
    return size > SIZE_MAX ? size : kit::allocated_bytes(size_t(size));
}

// Bytes of an input from a position on, read with the format's numbers.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool holds(uint64_t position, uint64_t count) const { return position <= size_ && count <= size_ - position; }
    uint32_t le32(uint64_t position) const { return kit::load_le32(data_ + position); }
    const uint8_t* at(uint64_t position) const { return data_ + position; }
    size_t size() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

// A zlib stream in the input, with the size it declares, and what it
// produces: its first 8 bytes, and how many bytes arrive before its end,
// a damage or the first byte past its declared size.
struct Stream {
    uint64_t packed = 0;
    uint64_t declared = 0;
    uint64_t produced = 0;
    uint8_t head[8] = {};
    uint64_t head_size = 0;

    Stream(const uint8_t* data, uint64_t packed_size, uint64_t declared_size)
        : packed(packed_size), declared(declared_size)
    {
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK)
            __builtin_trap();
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = uInt(std::min<uint64_t>(packed_size, UINT32_MAX));
        uint8_t window[16384];
        int result = Z_OK;
        while (result == Z_OK && stream.total_out <= declared) {
            const uint64_t before = stream.total_out;
            stream.next_out = window;
            stream.avail_out = sizeof window;
            result = inflate(&stream, Z_FINISH);
            if (before < sizeof head)
                std::memcpy(head + before, window, std::min<uint64_t>(sizeof head, stream.total_out) - before);
            if (result == Z_BUF_ERROR && stream.total_out > before)
                result = Z_OK;
        }
        produced = stream.total_out;
        head_size = std::min<uint64_t>(produced, sizeof head);
        inflateEnd(&stream);
    }

    // The inflater's buffer for it, of which at most keep bytes are kept:
    // never larger than keep, the declared size or 1032 times the packed
    // size, nor than the largest of the bytes kept, 32 times the packed
    // size and 1 MiB (inflate/inflate.h).
    uint64_t buffer_bound(uint64_t keep = UINT64_MAX) const
    {
        const uint64_t kept = std::min({produced, declared, keep});
        return allocated(std::min({keep, declared, kit::max_inflated_size(packed), std::max({kept, 32 * packed, MiB})}));
    }

    // T from the head of a control stream: one bit for the kind of the
    // first run, then T as a gamma code, least significant bit of each
    // byte first. False when the first 8 bytes do not hold it.
    bool expanded_length(uint64_t& total) const
    {
        uint64_t position = 1;
        auto next_bit = [&](uint32_t& bit) {
            if (position >= head_size * 8)
                return false;
            bit = (head[position / 8] >> (position % 8)) & 1;
            ++position;
            return true;
        };
        uint32_t zeros = 0;
        uint32_t bit = 0;
        for (;;) {
            if (!next_bit(bit))
                return false;
            if (bit)
                break;
            if (++zeros == 32)
                return false;
        }
        uint64_t value = 1;
        for (uint32_t k = 0; k < zeros; ++k) {
            if (!next_bit(bit))
                return false;
            value = value << 1 | bit;
        }
        total = value;
        return true;
    }
};

struct Geometry {
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t bytes_per_pixel = 0;
    uint64_t canvas_width = 0;
    uint64_t canvas_height = 0;
};

// The most that the items of one run may hold, and the most bytes of rows
// that one of them builds; a run holds one item at a time.
class RunCosts {
public:
    void add(uint64_t memory, uint64_t rows = 0)
    {
        cost_.memory = std::max(cost_.memory, run_constant + memory);
        cost_.rows = std::max(cost_.rows, rows);
    }
    RunCost cost() const { return cost_; }

private:
    RunCost cost_;
};

// An encoded picture whose streams of packed_data and packed_control bytes begin at
// position, behind their declared sizes.
inline void add_picture(RunCosts& costs, const Bytes& input, uint64_t position, const Geometry& g,
                        uint64_t packed_data, uint64_t data_size, uint64_t packed_control, uint64_t control_size,
                        const kit::EditionRules& rules)
{
    // A depth of other than 1 to 4 bytes, or rows whose padded size passes
    // 32 bits, are refused before anything is read (decode/image_block.h).
    const uint64_t row = g.width * g.bytes_per_pixel;
    const uint64_t padded_row = (row + 3) & ~uint64_t(3);
    if (g.bytes_per_pixel < 1 || g.bytes_per_pixel > 4 ||
        (g.height != 0 && padded_row > kit::MAX_PADDED_ROWS_BYTES / g.height))
        return;
    const Stream control(input.at(position + packed_data), packed_control, control_size);
    uint64_t bound = allocated(packed_data + packed_control);
    uint64_t total = 0;
    if (!control.expanded_length(total))
        return costs.add(bound + control.buffer_bound(sizeof control.head));
    const Stream data(input.at(position), packed_data, data_size);
    const uint64_t control_kept = control.buffer_bound(32 + total / 4);
    bound += control_kept + data.buffer_bound(total);
    // The check lists the runs in a block of the least of T and 8 bytes
    // for each byte of the control stream, and 16 more (decode/zero_runs.h).
    bound += allocated(std::min(8 * std::min({control.produced, control.declared, 32 + total / 4}), total) + 16);
    // Only a picture whose rows fit in T is written.
    if (row * g.height > total)
        return costs.add(bound);

    const uint64_t groups = (total + 3) / 4;
    bound += allocated(4 * (std::min<uint64_t>(kit::RunPlanes::window_groups, groups) + kit::RunCursor::slack));
    const uint64_t chunk = kit::ROW_CHUNK_BYTES;
    const uint64_t two_rows = g.height != 0 ? 2 * padded_row : 0;
    // On the canvas, the writer's buffer holds up to two canvas rows beside
    // its chunk, and the batch of picture rows a chunk and two rows.
    const uint64_t canvas_rows =
        std::min<uint64_t>(g.canvas_height, 2) * ((g.canvas_width * g.bytes_per_pixel + 3) & ~uint64_t(3));
    if (rules.places_on_canvas)
        costs.add(bound + allocated(chunk + canvas_rows + 1) + allocated(chunk + two_rows), row * g.height);
    else
        costs.add(bound + allocated(chunk + two_rows));
}

// HG-3 and HG-2 files, for the edition whose rules are given.
inline RunCost conversion_cost(const uint8_t* data, size_t size, const kit::EditionRules& rules)
{
    const Bytes input(data, size);
    RunCosts costs;
    if (size >= 4 && std::memcmp(data, "HG-2", 4) == 0) {
        const bool short_form = input.holds(8, 4) && input.le32(8) == 32;
        const uint64_t start = short_form ? 80 : 88;
        if (!input.holds(0, start))
            return costs.cost();
        const Geometry g{input.le32(12), input.le32(16), input.le32(20) >> 3, input.le32(56), input.le32(60)};
        const uint64_t packed_data = input.le32(32);
        const uint64_t packed_control = input.le32(40);
        if (input.holds(start, packed_data + packed_control))
            add_picture(costs, input, start, g, packed_data, input.le32(36), packed_control, input.le32(44), rules);
        return costs.cost();
    }
    if (size < 4 || std::memcmp(data, "HG-3", 4) != 0)
        return costs.cost();

    // A frame: the 16-byte "stdinfo" tag header and its 40 bytes, then
    // tags of a 16-byte header and their content while the header before
    // says that another follows; frames after the first behind an 8-byte
    // header. The walk stops where a size passes the end of the file.
    uint64_t position = 20;
    while (input.holds(position, 56) && std::memcmp(input.at(position), "stdinfo", 7) == 0) {
        const uint64_t info = position + 16;
        const Geometry g{input.le32(info), input.le32(info + 4), input.le32(info + 8) >> 3, input.le32(info + 20),
                         input.le32(info + 24)};
        uint32_t another = input.le32(position + 8);
        position += 56;
        while (another != 0) {
            if (!input.holds(position, 16))
                return costs.cost();
            const uint8_t* name = input.at(position);
            another = input.le32(position + 8);
            const uint64_t length = input.le32(position + 12);
            position += 16;
            if (std::memcmp(name, "img_a", 5) == 0) {
                // The packed size, the inflated size, the packed map.
                if (!input.holds(position, 8) || !input.holds(position + 8, input.le32(position)))
                    return costs.cost();
                const uint64_t packed = input.le32(position);
                const Stream map(input.at(position + 8), packed, input.le32(position + 4));
                const uint64_t map_bytes = g.width * g.height;
                uint64_t bound = allocated(packed) + map.buffer_bound(map_bytes);
                // Once the whole map arrived, its rows are padded for the file.
                if (std::min(map.produced, map.declared) >= map_bytes)
                    bound += allocated(((g.width + 3) & ~uint64_t(3)) * g.height);
                costs.add(bound);
                position += 8 + packed;
            } else if (std::memcmp(name, "img", 3) == 0 && std::memcmp(name, "img_jp", 6) != 0) {
                // 8 bytes, the four sizes, the two packed streams.
                if (!input.holds(position, 24))
                    return costs.cost();
                const uint64_t packed_data = input.le32(position + 8);
                const uint64_t packed_control = input.le32(position + 16);
                if (!input.holds(position + 24, packed_data + packed_control))
                    return costs.cost();
                add_picture(costs, input, position + 24, g, packed_data, input.le32(position + 12), packed_control,
                            input.le32(position + 20), rules);
                position += 24 + packed_data + packed_control;
            } else {
                if (!input.holds(position, length))
                    return costs.cost();
                costs.add(allocated(length));
                position += length;
            }
        }
        position += 8;
    }
    return costs.cost();
}

// ZT archives: 284-byte entry headers, each followed by its packed bytes.
inline RunCost extraction_cost(const uint8_t* data, size_t size)
{
    const Bytes input(data, size);
    RunCosts costs;
    for (uint64_t entry = 0; input.holds(entry, 284);) {
        const uint64_t packed = input.le32(entry + 276);
        if (!input.holds(entry + 284, packed))
            break;
        costs.add(allocated(packed) + Stream(input.at(entry + 284), packed, input.le32(entry + 280)).buffer_bound());
        entry += 284 + packed;
    }
    return costs.cost();
}

} // namespace fuzzkit
