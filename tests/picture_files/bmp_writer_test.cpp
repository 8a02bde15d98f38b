#include "picture_files/bmp_writer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/error_printer.h"
#include "tests/support/memory_sink.h"

namespace {

using kit::BMP_FLIP_ROWS;
using kit::BMP_REVERSE_PIXEL_BYTES;
using kit::BMP_SWAP_RED_BLUE;
using kit::BMP_UNPADDED_ROWS;
using kit::Error;
using testkit::Bytes;

const std::string path = "dir/out.bmp";

void append_le(Bytes& bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// The two headers as the format lays them out; every field not set here is 0.
Bytes bmp_headers(uint32_t file_size, uint32_t pixel_offset, uint32_t width, uint32_t height, uint32_t bits)
{
    Bytes h = {'B', 'M'};
    append_le(h, file_size, 4);
    append_le(h, 0, 4);
    append_le(h, pixel_offset, 4);
    append_le(h, 40, 4);
    append_le(h, width, 4);
    append_le(h, height, 4);
    append_le(h, 1, 2);
    append_le(h, bits, 2);
    h.insert(h.end(), 24, 0); // compression, image size, resolutions, colours used, important colours
    return h;
}

Bytes grey_palette()
{
    Bytes p;
    for (int i = 0; i < 256; ++i)
        p.insert(p.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    return p;
}

Bytes grey_palette_reversed()
{
    Bytes p;
    for (int i = 0; i < 256; ++i)
        p.insert(p.end(), {0, uint8_t(i), uint8_t(i), uint8_t(i)});
    return p;
}

// A full caller palette whose bytes all differ from the grey ramp's.
Bytes caller_palette()
{
    Bytes p(1024);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t(i * 13 + 5);
    return p;
}

Bytes caller_palette_prefix(size_t entries, bool reversed)
{
    const Bytes full = caller_palette();
    Bytes p(full.begin(), full.begin() + long(entries * 4));
    if (reversed)
        for (size_t i = 0; i < p.size(); i += 4)
            std::swap(p[i], p[i + 3]), std::swap(p[i + 1], p[i + 2]);
    return p;
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes counting(uint8_t first, size_t count)
{
    Bytes b(count);
    for (size_t i = 0; i < count; ++i)
        b[i] = uint8_t(first + i);
    return b;
}

struct BmpCase {
    const char* name;
    uint32_t width, height, bytes_per_pixel, flags;
    Bytes pixels; // length is their size
    uint32_t palette_entries;
    bool with_caller_palette;
    // Expected file: the size and offset fields, the palette and the pixel data.
    uint32_t file_size, pixel_offset;
    Bytes palette;
    Bytes pixel_data;
};

void PrintTo(const BmpCase& c, std::ostream* out) { *out << c.name; }

const Bytes a_rows = {0xa0, 0xa1, 0xa2, 0xb0, 0xb1, 0xb2};

std::vector<BmpCase> bmp_cases()
{
    const Bytes grey = grey_palette();
    return {
        // Flags 0: rows are padded to 4 bytes; the caller's bytes are otherwise unchanged.
        {"flags0_rgb_rows_padded", 3, 2, 3, 0, counting(1, 18), 0, false, 78, 54, {},
         concat(concat(counting(1, 9), {0, 0, 0}), concat(counting(10, 9), {0, 0, 0}))},
        {"flags0_grey_rows_of_four_byte_for_byte", 4, 2, 1, 0, counting(1, 8), 0, false, 1086, 1078, grey,
         counting(1, 8)},
        {"flags0_bgra_bytes_past_rows_byte_for_byte", 1, 2, 4, 0, counting(1, 11), 0, false, 65, 54, {},
         counting(1, 11)},
        {"flags0_bytes_past_padded_rows_follow", 1, 2, 3, 0, {1, 2, 3, 4, 5, 6, 0xEE, 0xEF}, 0, false, 64, 54, {},
         {1, 2, 3, 0, 4, 5, 6, 0, 0xEE, 0xEF}},
        {"flags0_grey_padded_with_byte_past_rows", 3, 2, 1, 0, counting(1, 7), 0, false, 1087, 1078, grey,
         {1, 2, 3, 0, 4, 5, 6, 0, 7}},
        // The alpha maps' flags: top-down rows without padding.
        {"flags5_alpha_map", 3, 2, 1, BMP_FLIP_ROWS | BMP_UNPADDED_ROWS, a_rows, 0, false, 1086, 1078, grey,
         {0xb0, 0xb1, 0xb2, 0, 0xa0, 0xa1, 0xa2, 0}},
        // Flip alone: the caller's rows are a padded stride apart and keep their fourth byte.
        {"flag1_rows_padded_stride_apart", 1, 2, 3, BMP_FLIP_ROWS, {0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23},
         0, false, 62, 54, {}, {0x20, 0x21, 0x22, 0x23, 0x10, 0x11, 0x12, 0x13}},
        {"flag4_rows_made_up_with_zeros", 1, 2, 3, BMP_UNPADDED_ROWS, counting(1, 6), 0, false, 62, 54, {},
         {1, 2, 3, 0, 4, 5, 6, 0}},
        // Flag 2 does nothing to pixels of fewer than 3 bytes: the same file as flags 0.
        {"flag2_grey_same_as_flags0", 3, 2, 1, BMP_SWAP_RED_BLUE, counting(1, 7), 0, false, 1087, 1078, grey,
         {1, 2, 3, 0, 4, 5, 6, 0, 7}},
        {"flag2_two_byte_same_as_flags0", 2, 1, 2, BMP_SWAP_RED_BLUE, counting(1, 5), 0, false, 59, 54, {},
         counting(1, 5)},
        {"flag2_swaps_red_and_blue", 2, 1, 3, BMP_SWAP_RED_BLUE, counting(1, 8), 0, false, 62, 54, {},
         {3, 2, 1, 6, 5, 4, 7, 8}},
        {"flag8_reverses_four_byte_pixels", 2, 1, 4, BMP_REVERSE_PIXEL_BYTES, counting(1, 8), 0, false, 62, 54, {},
         {4, 3, 2, 1, 8, 7, 6, 5}},
        // Reversal first, then the exchange of bytes 0 and 2.
        {"flags8_2_reverse_then_swap", 2, 1, 4, BMP_REVERSE_PIXEL_BYTES | BMP_SWAP_RED_BLUE, counting(1, 8), 0, false,
         62, 54, {}, {2, 3, 4, 1, 6, 7, 8, 5}},
        // 1-byte pixels stay, the palette entries turn round, and the rows
        // pass the conversion buffer: the byte past them is not written.
        {"flag8_grey_reverses_palette_only", 4, 1, 1, BMP_REVERSE_PIXEL_BYTES, counting(1, 5), 0, false, 1082, 1078,
         grey_palette_reversed(), counting(1, 4)},
        {"caller_palette_of_16_entries", 4, 1, 1, 0, counting(1, 4), 16, true, 122, 118,
         caller_palette_prefix(16, false), counting(1, 4)},
        {"caller_palette_of_16_entries_reversed", 4, 1, 1, BMP_REVERSE_PIXEL_BYTES, counting(1, 4), 16, true, 122, 118,
         caller_palette_prefix(16, true), counting(1, 4)},
        {"caller_palette_entries_0_is_full", 4, 1, 1, 0, counting(1, 4), 0, true, 1082, 1078, caller_palette(),
         counting(1, 4)},
        {"grey_ramp_behind_short_caller_palette_not_written", 4, 1, 1, 0, counting(1, 4), 1, true, 62, 58,
         caller_palette_prefix(1, false), counting(1, 4)},
        {"rgb_ignores_caller_palette", 1, 1, 3, 0, counting(1, 3), 16, true, 58, 54, {}, {1, 2, 3, 0}},
        // With conversion the pixel data is height rows, whatever the length.
        {"height0_with_conversion", 3, 0, 1, BMP_FLIP_ROWS | BMP_UNPADDED_ROWS, counting(1, 6), 0, false, 1078, 1078,
         grey, {}},
    };
}

kit::Status write(testkit::MemorySink& sink, const BmpCase& c)
{
    const Bytes palette = caller_palette();
    return kit::write_bmp_with_palette(sink, path, c.pixels.data(), uint32_t(c.pixels.size()), c.width, c.height,
                                       c.bytes_per_pixel, c.palette_entries,
                                       c.with_caller_palette ? palette.data() : nullptr, c.flags);
}

class WriteBmp : public testing::TestWithParam<BmpCase> {};

TEST_P(WriteBmp, FileHoldsHeadersPaletteAndConvertedRows)
{
    const BmpCase& c = GetParam();
    testkit::MemorySink sink;
    const kit::Status status = write(sink, c);
    ASSERT_EQ(status.error, Error::none);
    ASSERT_EQ(sink.files.count(path), 1u);
    const Bytes& file = sink.files[path];

    EXPECT_EQ(file.size(), c.file_size);
    const Bytes expected =
        concat(concat(bmp_headers(c.file_size, c.pixel_offset, c.width, c.height, c.bytes_per_pixel * 8), c.palette),
               c.pixel_data);
    EXPECT_EQ(file, expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WriteBmp, testing::ValuesIn(bmp_cases()),
                         [](const testing::TestParamInfo<BmpCase>& info) { return std::string(info.param.name); });

// The worked case spelled out in full, so that the header builder above is
// checked against literal bytes.
TEST(WriteBmp, ThreeByTwoRgbFileLiteral)
{
    const Bytes pixels = counting(1, 18);
    testkit::MemorySink sink;
    ASSERT_TRUE(kit::write_bmp(sink, path, pixels.data(), 18, 3, 2, 3, 0).ok());
    const Bytes expected = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,             // file header
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,           // size, width, height, planes, bits
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // compression .. colours used
        0, 0, 0, 0,                                                 // important colours
        1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,                         // bottom row
        10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0,                // top row
    };
    EXPECT_EQ(sink.files[path], expected);
}

TEST(WriteBmp, LeavesCallersPixelsUnchanged)
{
    const Bytes original = counting(1, 8);
    Bytes pixels = original;
    testkit::MemorySink sink;
    ASSERT_TRUE(kit::write_bmp(sink, path, pixels.data(), 8, 2, 1, 4,
                               BMP_FLIP_ROWS | BMP_SWAP_RED_BLUE | BMP_REVERSE_PIXEL_BYTES)
                    .ok());
    EXPECT_EQ(pixels, original);
}

struct RefusedCase {
    const char* name;
    uint32_t width, height, bytes_per_pixel, flags, length;
    Error error;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

// Refusals come before anything is allocated or written: the pixel
// buffer here is 32 bytes, whatever the geometry says.
class WriteBmpRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(WriteBmpRefuses, ReturnsErrorAndWritesNothing)
{
    const RefusedCase& c = GetParam();
    ASSERT_LE(c.length, 32u);
    const Bytes pixels(32, 0x77);
    testkit::MemorySink sink;
    const kit::Status status =
        kit::write_bmp(sink, path, pixels.data(), c.length, c.width, c.height, c.bytes_per_pixel, c.flags);
    EXPECT_EQ(status.error, c.error);
    EXPECT_TRUE(sink.files.empty());
}

// The largest 1-byte row whose file (54 + 1024 + row) still fits 32 bits.
constexpr uint32_t widest_grey_row = 0xFFFFFFFFu - 1078 - 1;

INSTANTIATE_TEST_SUITE_P(
    Sizes, WriteBmpRefuses,
    testing::Values(
        RefusedCase{"flags0_one_byte_short", 3, 2, 3, 0, 17, Error::pixels_shorter_than_rows},
        RefusedCase{"flags0_grey_padded_one_byte_short", 3, 2, 1, 0, 5, Error::pixels_shorter_than_rows},
        RefusedCase{"flags5_one_byte_short", 3, 2, 1, BMP_FLIP_ROWS | BMP_UNPADDED_ROWS, 5,
                    Error::pixels_shorter_than_rows},
        // Without flag 4 the caller's last row is read with its padding.
        RefusedCase{"flag1_last_row_padding_missing", 1, 2, 3, BMP_FLIP_ROWS, 7, Error::pixels_shorter_than_rows},
        RefusedCase{"largest_file_within_32_bits_short_pixels", widest_grey_row, 1, 1, 0, 16,
                    Error::pixels_shorter_than_rows},
        RefusedCase{"file_one_row_byte_past_32_bits", widest_grey_row + 1, 1, 1, 0, 16, Error::bmp_too_large},
        RefusedCase{"grey_map_of_4_gib", 0x10000, 0x10000, 1, BMP_FLIP_ROWS | BMP_UNPADDED_ROWS, 16,
                    Error::bmp_too_large},
        RefusedCase{"grey_map_of_4_gib_flags0", 0x10000, 0x10000, 1, 0, 16, Error::bmp_too_large},
        // Sizes whose products wrap around 64 bits.
        RefusedCase{"rows_wrap_64_bits_converted", 0x80000000, 0x80000000, 4, BMP_FLIP_ROWS, 16,
                    Error::bmp_too_large},
        RefusedCase{"rows_wrap_64_bits_to_zero", 0x80000000, 0x40000000, 8, 0, 16, Error::bmp_too_large},
        RefusedCase{"rows_wrap_64_bits_to_zero_converted", 0x80000000, 0x40000000, 8, BMP_UNPADDED_ROWS, 16,
                    Error::bmp_too_large}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

} // namespace
