// The committed table of the SHA-256 of every output of the bundled samples
// and the hand-made inputs is what the programs write today: a change of
// any output is a change of tests/golden/outputs.sha256.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/bmp_reader.h"
#include "tests/support/child_process.h"

#ifndef MAKE_GOLDEN_TABLE_PATH
#error "MAKE_GOLDEN_TABLE_PATH is defined by tests/CMakeLists.txt"
#endif

namespace {

using GoldenTable = e2e::ScratchTest;

TEST_F(GoldenTable, CommittedTableIsWhatTheProgramsWrite)
{
    const e2e::Outcome outcome = run_here(MAKE_GOLDEN_TABLE_PATH, {"outputs.sha256"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const testkit::Bytes written = read("outputs.sha256");
    const testkit::Bytes committed = testkit::read_file(KIT_SOURCE_DIR "/tests/golden/outputs.sha256");
    EXPECT_EQ(std::string(written.begin(), written.end()), std::string(committed.begin(), committed.end()))
        << "an output changed; if on purpose, regenerate with: "
           "cmake --build <build dir> --target regenerate_golden_table";
}

} // namespace
