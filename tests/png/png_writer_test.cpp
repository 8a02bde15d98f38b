// The PNG writer's files as libpng reads them: every depth's pixels, the
// alpha rule, libpng's own choice of filters, the chunks, the refusals,
// and the same bytes from every vector level.
#include <gtest/gtest.h>

#include <png.h>

#include <string>
#include <vector>

#include "picture_files/png_writer.h"
#include "tests/png/libpng_reader.h"
#include "tests/support/encoder.h"
#include "tests/support/memory_sink.h"

namespace {

using pngtest::Bytes;

// Scalar comes first because the pixel test keeps the first level's file as the one the others
// must equal. A machine whose best level is avx2 runs all three, one whose best is scalar runs
// just that.
std::vector<kit::SimdLevel> levels_here()
{
    std::vector<kit::SimdLevel> levels = {kit::SimdLevel::scalar};
    if (kit::best_simd_level() != kit::SimdLevel::scalar)
        levels.push_back(kit::SimdLevel::sse2);
    if (kit::best_simd_level() == kit::SimdLevel::avx2)
        levels.push_back(kit::SimdLevel::avx2);
    return levels;
}

// Rows top row first in the containers' order: smooth runs, edges and
// noise, so that every filter wins somewhere.
Bytes draw_rows(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, uint32_t seed)
{
    Bytes rows(size_t(width) * height * bytes_per_pixel);
    // Unsigned arithmetic wraps modulo 2^32, so a seed draws the same bytes on every machine and a
    // failure can be repeated.
    uint32_t noise = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < size_t(width) * bytes_per_pixel; ++i) {
            // The state advances for every byte, also in bands that don't use it, so the noise at
            // a position depends on the seed and the position alone.
            noise = noise * 1103515245u + 12345u;
            const uint32_t x = uint32_t(i / bytes_per_pixel);
            uint8_t v;
            // The pattern changes every three rows and the seed picks the first one: seed 38
            // starts at 38 % 4 = 2, noise, and row 3 goes on with case 3. All four need at least
            // ten rows; a picture of one row shows only the seed's own.
            switch ((y / 3 + seed) % 4) {
            case 0: v = uint8_t(x * 3 + y); break;                    // gradient across
            case 1: v = uint8_t(y * 5 + i % bytes_per_pixel * 40); break; // flat rows
            case 2: v = uint8_t(noise >> 24); break;                  // noise
            // Steps four pixels wide, with the noise's top two bits adding 0 to 3, so neighbours
            // are close but seldom equal.
            default: v = uint8_t((x / 4 + y) * 9 + (noise >> 30)); break;
            }
            rows[size_t(y) * width * bytes_per_pixel + i] = v;
        }
    }
    return rows;
}

// The PNG pixels of container rows, as png_writer.h tells them.
Bytes expected_pixels(const Bytes& rows, uint32_t bytes_per_pixel, bool rgba)
{
    Bytes out;
    // The rows are packed without padding, so one step per pixel crosses row ends without special
    // care.
    for (size_t i = 0; i < rows.size(); i += bytes_per_pixel) {
        const uint8_t* p = &rows[i];
        switch (bytes_per_pixel) {
        case 1: out.push_back(p[0]); break;
        // The word is little-endian with its top bit unused, and its highest five bits come out
        // first. Shifting left by 3 and refilling from the top bits maps 0 to 0, 16 to 132 and 31
        // to 255, so full brightness stays full.
        case 2: {
            const uint32_t word = p[0] | uint32_t(p[1]) << 8;
            for (uint32_t v : {word >> 10 & 31, word >> 5 & 31, word & 31})
                out.push_back(uint8_t(v << 3 | v >> 2));
            break;
        }
        // Three and four byte pixels share this branch. The caller says whether the fourth byte is
        // kept; it is not worked out from the pixels here, so the writer's alpha rule is tested
        // against a separate statement of it.
        default:
            out.insert(out.end(), {p[2], p[1], p[0]});
            if (rgba)
                out.push_back(p[3]);
        }
    }
    return out;
}

// Passes the packed row size as the stride. A failed write is recorded without stopping the test,
// so callers still check what they get back, by decoding it or counting its rows.
Bytes write_file(const Bytes& rows, uint32_t width, uint32_t height, uint32_t bytes_per_pixel, kit::SimdLevel level)
{
    testkit::MemorySink sink;
    const kit::Status status =
        kit::write_png(sink, "out.png", rows.data(), size_t(width) * bytes_per_pixel, width, height, bytes_per_pixel,
                       level);
    EXPECT_TRUE(status.ok()) << kit::describe(status.error);
    return sink.files["out.png"];
}

struct PixelCase {
    const char* name;
    uint32_t width, height, bytes_per_pixel;
    // Compared with the decoded file, and also decides whether the expected pixels carry alpha. An
    // RGBA case therefore needs drawn rows with at least one fourth byte other than 0.
    int colour_type;
};

// Holds nothing; it ties the parameter type to the test and to the list of cases below.
class PngPixels : public testing::TestWithParam<PixelCase> {};

// Widths around the vector steps of 16 and 32 bytes, so that the bytes past
// the whole steps are filtered too.
TEST_P(PngPixels, LibpngReadsTheConvertedPixelsFromEveryLevel)
{
    const PixelCase& c = GetParam();
    const Bytes rows = draw_rows(c.width, c.height, c.bytes_per_pixel, c.width + c.bytes_per_pixel);
    Bytes first;
    for (const kit::SimdLevel level : levels_here()) {
        SCOPED_TRACE(int(level));
        const Bytes file = write_file(rows, c.width, c.height, c.bytes_per_pixel, level);
        const pngtest::Decoded d = pngtest::decode(file);
        ASSERT_TRUE(d.read) << d.problems;
        EXPECT_EQ(d.problems, "");
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.bit_depth, 8);
        EXPECT_EQ(d.colour_type, c.colour_type);
        EXPECT_EQ(d.pixels, expected_pixels(rows, c.bytes_per_pixel, c.colour_type == PNG_COLOR_TYPE_RGBA));
        // Set in the first round, by the scalar level, so every later level is compared with the
        // plain code's file byte for byte, compressed data included.
        if (first.empty())
            first = file;
        EXPECT_EQ(file, first) << "a vector level writes other bytes than the plain one";
    }
}

// In PNG bytes a row the cases leave different remainders: 37 is 32 + 5, 21 BGR pixels make 63 =
// 32 + 16 + 15, and 203 make 609 = 19 * 32 + 1. The names become part of the test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Depths, PngPixels,
    testing::Values(PixelCase{"grey", 37, 9, 1, PNG_COLOR_TYPE_GRAY},
                    PixelCase{"grey_one_pixel", 1, 1, 1, PNG_COLOR_TYPE_GRAY},
                    PixelCase{"rgb555", 29, 7, 2, PNG_COLOR_TYPE_RGB},
                    PixelCase{"bgr", 21, 12, 3, PNG_COLOR_TYPE_RGB},
                    PixelCase{"bgr_wide", 203, 5, 3, PNG_COLOR_TYPE_RGB},
                    PixelCase{"bgra", 9, 13, 4, PNG_COLOR_TYPE_RGBA},
                    PixelCase{"bgra_wide", 131, 6, 4, PNG_COLOR_TYPE_RGBA},
                    PixelCase{"bgra_one_column", 1, 20, 4, PNG_COLOR_TYPE_RGBA}),
    [](const testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

// A picture whose fourth bytes are all 0 would show nothing as RGBA; one
// alpha byte anywhere, the last of all included, keeps it RGBA.
TEST(PngAlpha, AllZeroFourthBytesMakeRgbAndOneOtherByteRgba)
{
    Bytes rows = draw_rows(10, 4, 4, 3);
    for (size_t i = 3; i < rows.size(); i += 4)
        rows[i] = 0;
    const pngtest::Decoded rgb = pngtest::decode(write_file(rows, 10, 4, 4, kit::best_simd_level()));
    ASSERT_TRUE(rgb.read) << rgb.problems;
    EXPECT_EQ(rgb.colour_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(rgb.pixels, expected_pixels(rows, 4, false));

    // The last byte of the rows is the fourth byte of the last pixel, index 159 of 160, so a
    // search for alpha that stops early would still answer RGB.
    rows.back() = 1;
    const pngtest::Decoded rgba = pngtest::decode(write_file(rows, 10, 4, 4, kit::best_simd_level()));
    ASSERT_TRUE(rgba.read) << rgba.problems;
    EXPECT_EQ(rgba.colour_type, PNG_COLOR_TYPE_RGBA);
    EXPECT_EQ(rgba.pixels, expected_pixels(rows, 4, true));
}

// libpng's write callback: it hands over the file in pieces, and the pointer given to
// png_set_write_fn leads back to the buffer that collects them.
void append_to(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// libpng's own file of the pixels, with its default filter choice.
Bytes libpng_file(const Bytes& pixels, uint32_t width, uint32_t height, int colour_type, int channels)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Filled before setjmp, as is the output buffer declared, so that an error jumping back skips
    // no construction or destruction of either vector.
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < height; ++y)
        rows.push_back(const_cast<png_bytep>(pixels.data()) + size_t(y) * width * channels);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        // An empty file yields no filter types, so the comparison with the writer's types fails
        // instead of passing unnoticed.
        return {};
    }
    png_set_write_fn(png, &out, append_to, nullptr);
    png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The filter of every row is the one libpng chooses for the same pixels,
// pictures of one row or one column included, and the rows of these
// pictures between them use all five.
TEST(PngFilters, EveryRowTakesLibpngsChoice)
{
    std::vector<bool> used(5, false);
    // Two byte pixels are left out because they widen to three channels, while this test uses one
    // number for both the container's bytes and the PNG's channels.
    for (const uint32_t bytes_per_pixel : {1u, 3u, 4u}) {
        for (const uint32_t width : {1u, 2u, 15u, 16u, 17u, 33u, 64u, 100u})
        for (const uint32_t height : {1u, 24u}) {
            SCOPED_TRACE(std::to_string(bytes_per_pixel) + " bytes, " + std::to_string(width) + " by " +
                         std::to_string(height));
            // The width is the seed, so the one-row pictures also start with different patterns:
            // widths 1, 2, 15 and 16 give cases 1, 2, 3 and 0.
            const Bytes rows = draw_rows(width, height, bytes_per_pixel, width);
            const Bytes ours = write_file(rows, width, height, bytes_per_pixel, kit::best_simd_level());
            const int channels = int(bytes_per_pixel);
            const int colour = channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 3 ? PNG_COLOR_TYPE_RGB
                                                                                 : PNG_COLOR_TYPE_RGBA;
            const Bytes theirs = libpng_file(expected_pixels(rows, bytes_per_pixel, channels == 4), width, height,
                                             colour, channels);
            const size_t row_bytes = size_t(width) * channels;
            const Bytes our_types = pngtest::filter_types(ours, height, row_bytes);
            // filter_types returns nothing when the stream doesn't inflate to the exact size.
            // Without this check two unreadable files would compare as equal.
            ASSERT_EQ(our_types.size(), height);
            EXPECT_EQ(our_types, pngtest::filter_types(theirs, height, row_bytes));
            // The checked access throws for a type above 4, which fails the test.
            for (const uint8_t type : our_types)
                used.at(type) = true;
        }
    }
    for (int type = 0; type < 5; ++type)
        EXPECT_TRUE(used[type]) << "no row took filter " << type;
}

// Signature, IHDR, IDAT chunks whose data make one stream, IEND; every CRC
// right. A stream past one chunk's share goes on in the next.
TEST(PngChunks, OrderAndCrcsWithTheStreamSplitAcrossIdatChunks)
{
    const uint32_t width = 700, height = 500; // noise: 1.4 MB that hardly compress
    Bytes rows(size_t(width) * height * 4);
    uint32_t noise = 7;
    for (uint8_t& b : rows) {
        noise = noise * 1103515245u + 12345u;
        b = uint8_t(noise >> 23);
    }
    const Bytes file = write_file(rows, width, height, 4, kit::best_simd_level());
    const std::vector<pngtest::Chunk> chunks = pngtest::chunks_of(file);
    // A walk that fails returns no chunks, so this also guards front() and back(). Four is the
    // least that shows a split: IHDR, two IDAT chunks and IEND.
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_TRUE(chunks.back().data.empty());
    // The outer bound leaves out IEND, the inner one also the last IDAT chunk, which holds
    // whatever remains. With five chunks, 1 to 3 must be IDAT and 1 and 2 must be full.
    for (size_t i = 1; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].type, "IDAT");
        if (i + 2 < chunks.size()) {
            EXPECT_EQ(chunks[i].data.size(), kit::PNG_IDAT_BYTES);
        }
    }
    for (const pngtest::Chunk& chunk : chunks)
        EXPECT_TRUE(chunk.crc_matches) << chunk.type;
    const Bytes ihdr = chunks.front().data;
    // Big-endian 0x02BC is 700 and 0x01F4 is 500; then 8 bits a channel, colour type 6 for RGBA,
    // and 0 for compression, filter method and no interlacing.
    EXPECT_EQ(ihdr, (Bytes{0, 0, 0x02, 0xBC, 0, 0, 0x01, 0xF4, 8, 6, 0, 0, 0}));

    const pngtest::Decoded d = pngtest::decode(file);
    ASSERT_TRUE(d.read) << d.problems;
    EXPECT_EQ(d.problems, "");
    EXPECT_EQ(d.pixels, expected_pixels(rows, 4, true));
}

// Rows handed over one at a time give the file of the same pixels, its
// stream in pieces of an IDAT chunk each.
TEST(PngRowStream, RowByRowGivesThePixelsInWholeIdatPieces)
{
    const uint32_t width = 600, height = 700; // noise: 1.6 MB that hardly compress
    const Bytes rows = [&] {
        Bytes noise(size_t(width) * height * 3);
        uint32_t state = 11;
        for (uint8_t& b : noise) {
            state = state * 1103515245u + 12345u;
            b = uint8_t(state >> 23);
        }
        return noise;
    }();
    // The order is begin, one add_row for each of the rows from the top down, then finish, which
    // is where the sink comes in. Rows go in as the container has them, blue first, so the decoded
    // pixels are compared after the exchange.
    kit::PngRowStream stream;
    ASSERT_EQ(stream.begin(width, height, 3, false), kit::Error::none);
    ASSERT_EQ(stream.row_bytes(), size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y)
        ASSERT_EQ(stream.add_row(rows.data() + size_t(y) * width * 3), kit::Error::none);
    testkit::MemorySink sink;
    ASSERT_TRUE(stream.finish(sink, "out.png").ok());
    const Bytes& file = sink.files["out.png"];
    const std::vector<pngtest::Chunk> chunks = pngtest::chunks_of(file);
    ASSERT_GE(chunks.size(), 4u);
    // Stops before the last IDAT chunk, which may be shorter.
    for (size_t i = 1; i + 2 < chunks.size(); ++i)
        EXPECT_EQ(chunks[i].data.size(), kit::PNG_IDAT_BYTES);
    const pngtest::Decoded d = pngtest::decode(file);
    ASSERT_TRUE(d.read) << d.problems;
    EXPECT_EQ(d.problems, "");
    EXPECT_EQ(d.colour_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(d.pixels, expected_pixels(rows, 3, false));
}

struct RefusedCase {
    const char* name;
    uint32_t width, height, bytes_per_pixel;
    kit::Error error;
};

class PngRefused : public testing::TestWithParam<RefusedCase> {};

// Refused before anything is allocated for the rows or written.
TEST_P(PngRefused, NothingWritten)
{
    const RefusedCase& c = GetParam();
    // Sixteen bytes and a stride of 0 don't describe the sizes claimed below, so the refusal has
    // to follow from the numbers alone, without a look at the rows.
    const Bytes pixels(16, 0x55);
    testkit::MemorySink sink;
    const kit::Status status = kit::write_png(sink, "out.png", pixels.data(), 0, c.width, c.height, c.bytes_per_pixel);
    EXPECT_EQ(status.error, c.error);
    // Not even an empty file may be left under the name.
    EXPECT_TRUE(sink.files.empty());
}

// 0x80000000 is 2^31, one more than the largest width or height PNG allows. The two depth cases
// are 1 by 1, a size that fits, so only the bytes per pixel can be the reason for their error.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PngRefused,
    testing::Values(RefusedCase{"no_columns", 0, 5, 4, kit::Error::png_unfit},
                    RefusedCase{"no_rows", 5, 0, 1, kit::Error::png_unfit},
                    RefusedCase{"width_past_31_bits", 0x80000000u, 1, 1, kit::Error::png_unfit},
                    RefusedCase{"height_past_31_bits", 1, 0x80000000u, 1, kit::Error::png_unfit},
                    RefusedCase{"no_bytes_per_pixel", 1, 1, 0, kit::Error::unsupported_bit_depth},
                    RefusedCase{"five_bytes_per_pixel", 1, 1, 5, kit::Error::unsupported_bit_depth}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

} // namespace
