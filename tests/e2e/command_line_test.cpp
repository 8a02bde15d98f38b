// The command line of the three programs: argument count and input paths
// that name no file or an empty one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

struct Program {
    const char* path;
    const char* banner;
    const char* usage_argument;
};

const Program programs[] = {
    {RORERAR_PATH, "rorerar v1.04: converts HG-3 and HG-2 images to BMP files\n", "<input.hg3>"},
    {RORERAR_1_03_PATH, "rorerar v1.03: converts HG-3 and HG-2 images to BMP files on their canvas\n",
     "<input.hg3>"},
    {ZADERO_PATH, "zadero: extracts the entries of a ZT archive\n", "<input.zt>"},
};

using CommandLine = e2e::ScratchTest;

TEST_F(CommandLine, WrongArgumentCountPrintsBannerAndUsageAndOpensNothing)
{
    // The paths do not exist: an attempt to open one would print its own message.
    const std::vector<std::vector<std::string>> argument_lists = {{}, {"missing.in", "extra"}};
    for (const Program& program : programs) {
        for (const auto& arguments : argument_lists) {
            SCOPED_TRACE(testing::Message() << program.path << " with " << arguments.size() << " arguments");
            const e2e::Outcome outcome = run_here(program.path, arguments);
            EXPECT_EQ(outcome.status, 255);
            EXPECT_EQ(outcome.err,
                      std::string(program.banner) + "usage: " + program.path + " " + program.usage_argument + "\n");
            EXPECT_EQ(outcome.out, "");
            EXPECT_TRUE(listing().empty());
        }
    }
}

TEST_F(CommandLine, MissingInputIsReportedWithTheSystemsReason)
{
    for (const Program& program : programs) {
        SCOPED_TRACE(program.path);
        const e2e::Outcome outcome = run_here(program.path, {"in/missing.hg3"});
        EXPECT_EQ(outcome.status, 255);
        EXPECT_EQ(outcome.err, "Could not open in/missing.hg3 (No such file or directory)\n");
        EXPECT_TRUE(listing().empty());
    }
}

TEST_F(CommandLine, EmptyFileIsNoPictureContainer)
{
    write("empty.hg3", {});
    for (const Program& program : {programs[0], programs[1]}) {
        SCOPED_TRACE(program.path);
        const e2e::Outcome outcome = run_here(program.path, {"empty.hg3"});
        EXPECT_EQ(outcome.status, 255);
        EXPECT_EQ(outcome.err, "empty.hg3: what's this?\n");
        EXPECT_EQ(listing(), std::set<std::string>{"empty.hg3"});
    }
}

} // namespace
