// The hand-made inputs through the built programs: every file that each
// writes is the hand-derived one, byte for byte, and there are no others.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/golden/hand_made.h"
#include "tests/support/child_process.h"

namespace {

TEST(StoredZlib, IsTheStreamOfOneStoredBlock)
{
    // Adler-32 of "abc": a = 1 + 97 + 98 + 99 = 0x127, b = 0x62 + 0xC4 + 0x127 = 0x24D.
    EXPECT_EQ(golden::stored_zlib(testkit::text("abc")), golden::hex("78 01 01 03 00 FC FF 61 62 63 02 4D 01 27"));
}

using HandMade = e2e::ScratchTest;

TEST_F(HandMade, ProgramsWriteTheHandDerivedFiles)
{
    for (const golden::HandMadeInput& input : golden::hand_made_inputs()) {
        const std::vector<golden::Program> programs = golden::programs_for(input.name);
        ASSERT_EQ(input.outputs.size(), programs.size()) << input.name;
        for (const golden::Program& program : programs) {
            SCOPED_TRACE(std::string(program.name) + " " + input.name);
            const std::string dir = std::string(program.name) + "_" + input.name + "/";
            write(dir + input.name, input.bytes);
            const e2e::Outcome outcome = run_here(program.path, {dir + input.name});
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(outcome.err, "");

            const std::vector<golden::OutputFile>& expected = input.outputs.at(program.name);
            std::set<std::string> names = {input.name};
            for (const golden::OutputFile& output : expected)
                names.insert(output.name);
            EXPECT_EQ(listing(dir), names);
            for (const golden::OutputFile& output : expected) {
                SCOPED_TRACE(output.name);
                EXPECT_EQ(read(dir + output.name), output.bytes);
            }
        }
    }
}

} // namespace
