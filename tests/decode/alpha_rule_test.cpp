// The kit's one rule of transparency (decode/alpha_rule.h): rows of 4-byte
// pixels carry alpha when some fourth byte within a row is not 0; rows that
// carry none become opaque, and nothing else of them changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decode/alpha_rule.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct RuleCase {
    const char* what;
    uint32_t bytes_per_pixel;
    uint32_t width;
    uint32_t height;
    size_t padding;   // bytes between one row's pixels and the next row
    size_t nonzero;   // the one byte set to 1, or SIZE_MAX for none
    bool alpha;       // carries_alpha's answer
};

// Bytes of the rows: each pixel's fourth byte 0, every other byte 0x5A.
Bytes rows_of(const RuleCase& c)
{
    const size_t stride = size_t(c.width) * c.bytes_per_pixel + c.padding;
    Bytes rows(stride * c.height, 0x5A);
    if (c.bytes_per_pixel == 4)
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                rows[y * stride + 4 * x + 3] = 0;
    if (c.nonzero != SIZE_MAX)
        rows[c.nonzero] = 1;
    return rows;
}

TEST(AlphaRule, FourthBytesWithinTheRowsDecide)
{
    // 7 pixels a row: four at a time and three alone; rows of 28 + 5 bytes.
    const RuleCase cases[] = {
        {"every fourth byte 0", 4, 7, 3, 5, SIZE_MAX, false},
        {"the last pixel's alpha", 4, 7, 3, 5, 2 * 33 + 6 * 4 + 3, true},
        {"the first pixel's alpha", 4, 7, 3, 5, 3, true},
        {"a pixel of the four-at-a-time part", 4, 7, 3, 5, 33 + 2 * 4 + 3, true},
        {"a byte between the rows", 4, 7, 3, 5, 28 + 2, false},
        {"a colour byte", 4, 7, 3, 5, 33 + 4 * 4 + 1, false},
        {"3 bytes a pixel", 3, 7, 3, 0, 3, false},
        {"2 bytes a pixel", 2, 7, 3, 0, 3, false},
        {"1 byte a pixel", 1, 7, 3, 0, 3, false},
        {"no rows", 4, 7, 0, 0, SIZE_MAX, false},
        {"rows of no pixels", 4, 0, 3, 5, SIZE_MAX, false},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t stride = size_t(c.width) * c.bytes_per_pixel + c.padding;
        Bytes rows = rows_of(c);
        EXPECT_EQ(kit::carries_alpha(rows.data(), stride, c.width, c.height, c.bytes_per_pixel), c.alpha);

        // As RGBA rows: opaque exactly where no alpha is carried.
        Bytes expected = rows;
        if (c.bytes_per_pixel == 4 && !c.alpha)
            for (uint32_t y = 0; y < c.height; ++y)
                for (uint32_t x = 0; x < c.width; ++x)
                    expected[y * stride + 4 * x + 3] = 255;
        kit::apply_alpha_rule(rows.data(), stride, c.width, c.height, c.bytes_per_pixel);
        EXPECT_EQ(rows, expected);
    }
}

} // namespace
