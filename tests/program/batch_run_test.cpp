// The run over the inputs: the status line's cut to the terminal's width,
// and which failures end the run.
#include "program/batch_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

TEST(StatusLine, IsCutToFewerColumnsThanTheTerminalHasAtCharacterBoundaries)
{
    struct Case {
        std::string text;
        size_t width;
        std::string shown;
    };
    const Case cases[] = {
        {"[1/2] a.hg3", 80, "[1/2] a.hg3"},
        {"[1/2] a.hg3", 11, "[1/2] a.hg"},
        {"[1/2] a.hg3", 12, "[1/2] a.hg3"},
        {"[1/2] a.hg3", 1, ""},
        {"[1/2] a.hg3", 0, ""},
        // Two-byte characters take a column, CJK ones two.
        {"\xC3\xA9t\xC3\xA9", 3, "\xC3\xA9t"},
        {"\xE7\x94\xBB\xE5\x83\x8F.hg3", 4, "\xE7\x94\xBB"},
        {"\xE7\x94\xBB\xE5\x83\x8F.hg3", 5, "\xE7\x94\xBB\xE5\x83\x8F"},
        // A sequence cut short by the end of the text is kept whole.
        {"ab\xE7\x94", 80, "ab\xE7\x94"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
        size_t columns = 0;
        EXPECT_EQ(kit::fit_to_columns(c.text, c.width, &columns), c.shown);
        EXPECT_LT(columns, std::max<size_t>(c.width, 1));
    }
}

TEST(DiskFull, EndsTheRunForNoSpaceAndQuotaOnly)
{
    EXPECT_TRUE(kit::is_disk_full({kit::Error::write_failed, ENOSPC}));
    EXPECT_TRUE(kit::is_disk_full({kit::Error::open_failed, ENOSPC}));
#ifdef EDQUOT
    EXPECT_TRUE(kit::is_disk_full({kit::Error::write_failed, EDQUOT}));
#endif
    EXPECT_FALSE(kit::is_disk_full({kit::Error::write_failed, EFBIG}));
    EXPECT_FALSE(kit::is_disk_full({kit::Error::open_failed, EACCES}));
    EXPECT_FALSE(kit::is_disk_full({kit::Error::read_failed, ENOSPC}));
}

} // namespace
