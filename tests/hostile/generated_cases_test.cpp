// The committed damaged inputs of tests/hostile/cases are what
// make_hostile_cases writes today, file for file and byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/bmp_reader.h"
#include "tests/support/child_process.h"

#ifndef MAKE_HOSTILE_CASES_PATH
#error "MAKE_HOSTILE_CASES_PATH is defined by tests/CMakeLists.txt"
#endif

namespace {

const std::string committed = KIT_SOURCE_DIR "/tests/hostile/cases";

// Bare file names in a set, since directory iteration has no fixed order and the scratch listing
// must compare equal.
std::set<std::string> committed_names()
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(committed))
        names.insert(entry.path().filename().string());
    return names;
}

using HostileCases = e2e::ScratchTest;

TEST_F(HostileCases, CommittedCasesAreWhatTheGeneratorWrites)
{
    // The generator writes into the directory it is given, here the scratch one, so the committed
    // files stay untouched.
    const e2e::Outcome outcome = run_here(MAKE_HOSTILE_CASES_PATH, {"."});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::set<std::string> generated = listing();
    // Must stop the test on a mismatch: the loop below reads a committed file for every generated
    // name.
    ASSERT_EQ(generated, committed_names())
        << "regenerate with: cmake --build <build dir> --target regenerate_hostile_cases";
    for (const std::string& name : generated) {
        SCOPED_TRACE(name);
        // EXPECT_TRUE on the comparison keeps a failure from printing both files' bytes.
        EXPECT_TRUE(read(name) == testkit::read_file(committed + "/" + name))
            << "regenerate with: cmake --build <build dir> --target regenerate_hostile_cases";
    }
}

} // namespace
