// The listing of the inputs: prefixes compared as paths.
#include "program/input_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OutputPrefixes, AreComparedAsPaths)
{
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    // Doubled slashes and "." parts drop out, but ".." stays: out may be a link, and then
    // out/../pic is not pic. Letter case and backslashes are levelled on Windows only, since
    // elsewhere they make different names.
    const Case cases[] = {
        {"out/pic", "out//pic", true},
        {"out/pic", "./out/./pic", true},
        {"/out/pic", "//out/pic", true},
        {"/out/pic", "out/pic", false},
        {"out/pic", "out/pic+001", false},
        {"out/../pic", "pic", false},
#ifdef _WIN32
        {"out\\Pic", "OUT/pic", true},
#else
        {"out/Pic", "out/pic", false},
        {"out\\pic", "out/pic", false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " and " + c.b);
        // Only equality is checked, so the form of the compared text is free to change.
        EXPECT_EQ(kit::comparable_prefix(c.a) == kit::comparable_prefix(c.b), c.same);
    }
}

} // namespace
