// The committed sample inputs in examples/: they come from the kit's own
// encoder, and the programs turn them into the files that the README names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/bmp_reader.h"

#ifndef MAKE_EXAMPLES_PATH
#error "MAKE_EXAMPLES_PATH is defined by examples/CMakeLists.txt"
#endif

namespace {

// Runs the built programs in a scratch folder and checks what they leave there against the
// committed samples. The generator's files must match byte for byte, while the converters' outputs
// are checked by name only. Conversions work on copies, so outputs land beside the copy and not in
// the source tree.
const std::string samples = KIT_SOURCE_DIR "/examples/";

using Examples = e2e::ScratchTest;

TEST_F(Examples, CommittedSamplesAreWhatTheGeneratorWrites)
{
    const e2e::Outcome outcome = run_here(MAKE_EXAMPLES_PATH, {"."});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    for (const char* name : {"sample.hg3", "sample.zt"}) {
        SCOPED_TRACE(name);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files' bytes.
        EXPECT_TRUE(read(name) == testkit::read_file(samples + name))
            << "regenerate with: cmake --build <build dir> --target regenerate_examples";
    }
}

TEST_F(Examples, ProgramsWriteTheDocumentedOutputs)
{
    struct Case {
        const char* program;
        const char* input;
        std::set<std::string> outputs;
    };
    const Case cases[] = {
        {RORERAR_PATH,
         "sample.hg3",
         {"sample+x8y4.bmp", "sample+001+x8y4.bmp", "sample+002+x8y4.png", "sample+001+000.bmp"}},
        {RORERAR_1_03_PATH, "sample.hg3", {"sample.bmp", "sample+001.bmp", "sample+002.png", "sample+001+000.bmp"}},
        {ZADERO_PATH, "sample.zt", {"sample+000+readme.txt", "sample+001+title.png", "sample+002+docs_credits.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // c is a reference into cases, so the pointer difference is its index: the second case
        // runs in "run1/". Separate folders keep one edition's outputs out of the other's listing.
        const std::string dir = std::string("run") + std::to_string(&c - cases) + "/";
        write(dir + c.input, testkit::read_file(samples + c.input));
        const e2e::Outcome outcome = run_here(c.program, {dir + c.input});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        std::set<std::string> expected = c.outputs;
        // The input stays beside its outputs, and set equality also catches unexpected extra
        // files.
        expected.insert(c.input);
        EXPECT_EQ(listing(dir), expected);
    }
}

} // namespace
