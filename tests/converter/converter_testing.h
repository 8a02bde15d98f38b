// Helpers shared by the converter tests: the expected canvas of edition
// 1.03, drawn independently of the kit, and BMP comparisons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "tests/support/bmp_reader.h"
#include "tests/support/encoder.h"
#include "tests/support/memory_sink.h"

namespace convtest {

using testkit::Bytes;
using testkit::Picture;

// The picture on a zero canvas, worked out pixel by pixel from the top edge:
// canvas pixel (x, y from the top) shows picture pixel (x - offset_x,
// y - offset_y from the picture's top) when that lies inside the picture.
inline Picture compose_on_canvas(const Picture& picture, uint32_t canvas_width, uint32_t canvas_height,
                                 int32_t offset_x, int32_t offset_y)
{
    const uint32_t pixel = picture.bytes_per_pixel;
    Picture canvas{canvas_width, canvas_height, pixel, Bytes(size_t(canvas_width) * canvas_height * pixel, 0)};
    for (uint32_t top_y = 0; top_y < canvas_height; ++top_y) {
        const int64_t picture_top_y = int64_t(top_y) - offset_y;
        if (picture_top_y < 0 || picture_top_y >= int64_t(picture.height))
            continue;
        for (uint32_t x = 0; x < canvas_width; ++x) {
            const int64_t picture_x = int64_t(x) - offset_x;
            if (picture_x < 0 || picture_x >= int64_t(picture.width))
                continue;
            const uint8_t* from = picture.pixels.data() +
                                  ((picture.height - 1 - size_t(picture_top_y)) * picture.width + size_t(picture_x)) *
                                      pixel;
            uint8_t* to = canvas.pixel(x, canvas_height - 1 - top_y);
            std::copy(from, from + pixel, to);
        }
    }
    return canvas;
}

// An alpha map (top row first) as the bottom-up picture its BMP holds.
inline Picture map_as_bottom_up(const Bytes& map, uint32_t width, uint32_t height)
{
    Picture picture{width, height, 1, {}};
    for (uint32_t y = 0; y < height; ++y) {
        const size_t top_row = height - 1 - y;
        picture.pixels.insert(picture.pixels.end(), map.begin() + long(top_row * width),
                              map.begin() + long((top_row + 1) * width));
    }
    return picture;
}

// The BMP file holds exactly the expected rows at the expected depth, with
// nothing after them.
inline ::testing::AssertionResult bmp_shows(const Bytes& file, const Picture& expected)
{
    testkit::BmpFile bmp;
    try {
        bmp = testkit::parse_bmp(file);
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "malformed BMP: " << e.what();
    }
    if (bmp.width != expected.width || bmp.height != expected.height ||
        bmp.bits_per_pixel != expected.bytes_per_pixel * 8)
        return ::testing::AssertionFailure() << "BMP is " << bmp.width << "x" << bmp.height << "x"
                                             << bmp.bits_per_pixel << ", expected " << expected.width << "x"
                                             << expected.height << "x" << expected.bytes_per_pixel * 8;
    if (bmp.picture.pixels != expected.pixels)
        return ::testing::AssertionFailure() << "pixel rows differ";
    if (!bmp.surplus.empty())
        return ::testing::AssertionFailure() << bmp.surplus.size() << " bytes after the rows";
    return ::testing::AssertionSuccess();
}

// The grey ramp of an 8-bit BMP: entry i is i, i, i, 0.
inline bool has_grey_palette(const Bytes& file)
{
    const testkit::BmpFile bmp = testkit::parse_bmp(file);
    if (bmp.palette.size() != 256 * 4)
        return false;
    for (uint32_t i = 0; i < 256; ++i)
        if (bmp.palette[4 * i] != i || bmp.palette[4 * i + 1] != i || bmp.palette[4 * i + 2] != i ||
            bmp.palette[4 * i + 3] != 0)
            return false;
    return true;
}

// A pattern of distinct bytes, for alpha maps.
inline Bytes draw_map(uint32_t width, uint32_t height, uint32_t seed)
{
    Bytes map(size_t(width) * height);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = uint8_t(i * 7 + seed * 31 + i / width);
    return map;
}

inline std::string describe_problems(const std::vector<kit::Problem>& problems)
{
    std::string text;
    for (const kit::Problem& p : problems)
        text += p.where + ": " + kit::describe(p.status.error) + "\n";
    return text;
}

} // namespace convtest
