// The C interface of the library as a program calls it: the first byte
// chooses the options, the rest is a container or an archive held in
// memory. Every item is read, and every picture and alpha map decoded in
// every pixel format, packed top row first and with a padded stride bottom
// row first; every archive entry is sized and inflated. The layouts must
// agree with each other and leave the bytes around the rows alone.
//
//   option byte: bit 0 edition 1.03, bit 1 place_on_canvas, bit 2 at most 4
//   items, bit 7 the rest is a ZT archive
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rorerar.h"

namespace {

constexpr uint8_t sentinel = 0xA5;
constexpr size_t padding = 3;

// Pictures and entries stay small enough for the fuzzer's allocation limit
// in every format (4 bytes a pixel of a 1-byte picture).
constexpr uint64_t max_bytes = uint64_t(1) << 18;

struct Layout {
    rorerar_pixel_format format;
    size_t pixel;
    bool padded_bottom_up;
};

// Decodes the item in the layout into a buffer with a sentinel byte past
// its end; returns the rows top row first and packed, or false.
bool decode_in(const rorerar_image* image, size_t index, const rorerar_item& item, const Layout& layout,
               std::vector<uint8_t>& rows)
{
    const size_t row = size_t(item.decoded_width) * layout.pixel;
    const size_t stride = layout.padded_bottom_up ? row + padding : 0;
    const uint32_t flags = layout.padded_bottom_up ? RORERAR_ROWS_BOTTOM_UP : 0;
    uint64_t size = 0;
    const rorerar_result sized = rorerar_pixels_size(image, index, layout.format, stride, flags, &size);
    fuzzkit::check(sized == RORERAR_OK);
    const size_t height = item.decoded_height;
    const size_t step = stride ? stride : row;
    fuzzkit::check(size == (row && height ? step * (height - 1) + row : 0));
    std::vector<uint8_t> buffer(size_t(size) + 1, sentinel);
    if (size > 0)
        fuzzkit::check(rorerar_decode_pixels(image, index, layout.format, stride, flags, buffer.data(),
                                             size_t(size) - 1) == RORERAR_BUFFER_TOO_SMALL);
    const rorerar_result result =
        rorerar_decode_pixels(image, index, layout.format, stride, flags, buffer.data(), size_t(size));
    fuzzkit::check(buffer.back() == sentinel);
    if (result != RORERAR_OK)
        return false;
    rows.clear();
    for (size_t y = 0; y < height && row; ++y) {
        const size_t slot = layout.padded_bottom_up ? height - 1 - y : y;
        const size_t at = slot * step;
        rows.insert(rows.end(), buffer.begin() + long(at), buffer.begin() + long(at + row));
        // The padding after every row but the last in the buffer.
        if (stride && slot + 1 < height)
            for (size_t i = row; i < stride; ++i)
                fuzzkit::check(buffer[at + i] == sentinel);
    }
    return true;
}

void decode_every_layout(const rorerar_image* image, size_t index, const rorerar_item& item)
{
    const size_t stored = item.kind == RORERAR_ALPHA_MAP ? 1 : item.bytes_per_pixel;
    std::vector<uint8_t> rows[3];
    bool decoded = false;
    for (const bool padded : {false, true}) {
        const Layout layouts[] = {
            {RORERAR_FORMAT_NATIVE, stored, padded}, {RORERAR_FORMAT_RGB8, 3, padded}, {RORERAR_FORMAT_RGBA8, 4, padded}};
        for (size_t i = 0; i < 3; ++i) {
            std::vector<uint8_t> these;
            const bool ok = decode_in(image, index, item, layouts[i], these);
            // Decoding fails the same way whatever the layout.
            if (i == 0 && !padded)
                decoded = ok;
            fuzzkit::check(ok == decoded);
            if (!ok)
                continue;
            if (padded)
                fuzzkit::check(these == rows[i]);
            else
                rows[i] = std::move(these);
        }
    }
    if (!decoded)
        return;
    // RGBA8 is RGB8 with alpha; grey is the same byte in all three channels;
    // 4-byte pixels keep their fourth byte as alpha unless all are 0, which
    // makes them opaque.
    const size_t pixels = size_t(item.decoded_width) * item.decoded_height;
    bool carries_alpha = false;
    for (size_t p = 0; stored == 4 && p < pixels; ++p)
        carries_alpha = carries_alpha || rows[0][p * 4 + 3] != 0;
    for (size_t p = 0; p < pixels; ++p) {
        fuzzkit::check(std::memcmp(&rows[1][p * 3], &rows[2][p * 4], 3) == 0);
        if (stored == 1)
            fuzzkit::check(rows[1][p * 3] == rows[0][p] && rows[1][p * 3 + 1] == rows[0][p] &&
                           rows[1][p * 3 + 2] == rows[0][p] && rows[2][p * 4 + 3] == 255);
        if (stored == 4)
            fuzzkit::check(rows[2][p * 4 + 3] == (carries_alpha ? rows[0][p * 4 + 3] : 255) &&
                           rows[2][p * 4] == rows[0][p * 4 + 2]);
    }
}

void walk_container(const uint8_t* data, size_t size, const rorerar_options& options)
{
    rorerar_image* image = nullptr;
    const rorerar_result opened = rorerar_open_memory(data, size, &options, &image);
    if (opened != RORERAR_OK) {
        fuzzkit::check(image == nullptr && (opened == RORERAR_NOT_A_CONTAINER || opened == RORERAR_OUT_OF_MEMORY));
        return;
    }
    const size_t count = rorerar_item_count(image);
    fuzzkit::check(count <= size_t(options.max_items) + 1);
    for (size_t i = 0; i < count; ++i) {
        rorerar_item item;
        fuzzkit::check(rorerar_get_item(image, i, &item) == RORERAR_OK);
        fuzzkit::check(item.where != nullptr && item.extension != nullptr && item.name_suffix != nullptr);
        fuzzkit::check(std::strlen(item.where) > 0 && std::memchr(item.tag_name, 0, sizeof item.tag_name));
        fuzzkit::check(item.kind != RORERAR_PROBLEM || i + 1 == count);
        if (item.status != RORERAR_OK) {
            fuzzkit::check(item.decoded_size == 0 && item.status != RORERAR_UNKNOWN_ERROR);
            uint8_t byte = 0;
            fuzzkit::check(rorerar_decode(image, i, &byte, 1) == item.status);
            continue;
        }
        if (item.kind == RORERAR_PICTURE || item.kind == RORERAR_ALPHA_MAP) {
            decode_every_layout(image, i, item);
        } else {
            std::vector<uint8_t> bytes(size_t(item.decoded_size) + 1, sentinel);
            fuzzkit::check(rorerar_decode(image, i, bytes.data(), size_t(item.decoded_size)) == RORERAR_OK);
            fuzzkit::check(bytes.back() == sentinel);
            fuzzkit::check(item.content_offset + item.decoded_size <= size &&
                           std::memcmp(bytes.data(), data + item.content_offset, size_t(item.decoded_size)) == 0);
        }
    }
    rorerar_item past;
    fuzzkit::check(rorerar_get_item(image, count, &past) == RORERAR_NO_SUCH_ITEM && past.where == nullptr);
    rorerar_close(image);
}

void walk_archive(const uint8_t* data, size_t size, const rorerar_options& options)
{
    rorerar_archive* archive = nullptr;
    if (rorerar_archive_open_memory(data, size, &options, &archive) != RORERAR_OK) {
        fuzzkit::check(archive == nullptr);
        return;
    }
    const size_t count = rorerar_archive_entry_count(archive);
    for (size_t i = 0; i < count; ++i) {
        rorerar_entry entry;
        fuzzkit::check(rorerar_archive_get_entry(archive, i, &entry) == RORERAR_OK && entry.name != nullptr);
        size_t needed = 0;
        const rorerar_result asked = rorerar_archive_inflate(archive, i, nullptr, 0, &needed);
        if (entry.status != RORERAR_OK) {
            fuzzkit::check(asked == entry.status);
            continue;
        }
        // The size query names the declared size, or none past the limit.
        if (asked == RORERAR_BUFFER_TOO_SMALL)
            fuzzkit::check(needed == entry.unpacked_size && needed <= options.max_entry_bytes);
        else
            fuzzkit::check(asked != RORERAR_ENTRY_TOO_LARGE || entry.unpacked_size > options.max_entry_bytes);
        // A buffer of the declared size always suffices; past the limit the
        // entry cannot inflate anyway.
        const size_t capacity = size_t(std::min<uint64_t>(entry.unpacked_size, max_bytes));
        std::vector<uint8_t> buffer(capacity + 1, sentinel);
        size_t inflated = 0;
        const rorerar_result result = rorerar_archive_inflate(archive, i, buffer.data(), capacity, &inflated);
        fuzzkit::check(buffer.back() == sentinel);
        if (result == RORERAR_OK)
            fuzzkit::check(inflated <= capacity && inflated <= entry.unpacked_size);
        else
            fuzzkit::check(result != RORERAR_BUFFER_TOO_SMALL || capacity < entry.unpacked_size);
        // The measure gives what the entry inflates to, or the same failure.
        size_t measured = 0;
        const rorerar_result measure = rorerar_archive_inflated_size(archive, i, &measured);
        fuzzkit::check(measure == result && (result != RORERAR_OK || measured == inflated));
    }
    rorerar_archive_close(archive);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choice = data[0];
    rorerar_options options;
    rorerar_default_options(&options);
    options.edition = choice & 1 ? RORERAR_EDITION_1_03 : RORERAR_EDITION_1_04;
    options.place_on_canvas = (choice >> 1) & 1;
    options.max_items = choice & 4 ? 4 : RORERAR_DEFAULT_MAX_ITEMS;
    options.max_picture_bytes = max_bytes;
    options.max_entry_bytes = max_bytes;
    if (choice & 0x80)
        walk_archive(data + 1, size - 1, options);
    else
        walk_container(data + 1, size - 1, options);
    return 0;
}
