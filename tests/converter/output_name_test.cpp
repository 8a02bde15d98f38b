/*
 * Checks kit::make_output_name against a table of expected names, running each row once with the
 * placement flag of edition 1.04 and once with that of 1.03. The flags come from
 * kit::edition_rules, so a changed edition rule fails here just as changed naming does.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "containers/edition.h"
#include "containers/image_names.h"

namespace {

struct NameCase {
    bool numbered;
    uint32_t frame_index;
    // Padded with zeros to at least three digits but never cut: 7 gives +007 and 1000 gives +1000.
    uint32_t tag_index;
    // The INT32_MIN row needs care in printing, as its magnitude 2147483648 does not fit in
    // int32_t.
    int32_t offset_x;
    int32_t offset_y;
    const char* name_1_04;
    const char* name_1_03;
};

// The frame part comes only with numbering, the tag part with numbering or a
// non-zero tag index; edition 1.04 adds the offsets, printed as signed
// numbers, when either is not 0, and edition 1.03 never does.
const NameCase name_cases[] = {
    {false, 0, 0, 0, 0, "dir/pic", "dir/pic"},
    {false, 0, 1, 0, 0, "dir/pic+001", "dir/pic+001"},
    {false, 0, 0, 12, 34, "dir/pic+x12y34", "dir/pic"},
    {false, 0, 2, 12, 34, "dir/pic+002+x12y34", "dir/pic+002"},
    {true, 0, 0, 0, 0, "dir/pic+000+000", "dir/pic+000+000"},
    {true, 3, 1, 0, 5, "dir/pic+003+001+x0y5", "dir/pic+003+001"},
    {false, 0, 0, 7, 0, "dir/pic+x7y0", "dir/pic"},
    {true, 12, 1000, 0, 0, "dir/pic+012+1000", "dir/pic+012+1000"},
    {false, 0, 0, -10, 0, "dir/pic+x-10y0", "dir/pic"},
    {false, 0, 0, INT32_MIN, INT32_MAX, "dir/pic+x-2147483648y2147483647", "dir/pic"},
    {true, 42, 7, 0, 0, "dir/pic+042+007", "dir/pic+042+007"},
};

TEST(OutputName, FollowsTheNamingTableInBothEditions)
{
    const bool placement_1_04 = kit::edition_rules(kit::Edition::v1_04).placement_in_names;
    const bool placement_1_03 = kit::edition_rules(kit::Edition::v1_03).placement_in_names;
    for (const NameCase& c : name_cases) {
        // The 1.04 name labels the row because it is unique in the table, while several rows share
        // the 1.03 name dir/pic.
        SCOPED_TRACE(c.name_1_04);
        EXPECT_EQ(kit::make_output_name("dir/pic", c.numbered, c.frame_index, c.tag_index, c.offset_x, c.offset_y,
                                        placement_1_04),
                  c.name_1_04);
        EXPECT_EQ(kit::make_output_name("dir/pic", c.numbered, c.frame_index, c.tag_index, c.offset_x, c.offset_y,
                                        placement_1_03),
                  c.name_1_03);
    }
}

} // namespace
