// The committed damaged inputs of tests/hostile/cases, one for each class of
// damage, run through the built programs: each broken item gives exit status
// -1 and one line "<input>: <place>: <reason>", writes no file of its own, and
// leaves the items around it alone.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "tests/hostile/process.h"

namespace {

using hostile::Program;
using kit::Error;
using kit::describe;

struct DamagedCase {
    const char* file;
    Program program;
    int status;            // 255 for every broken item; 0 where nothing is broken
    const char* where;     // the place named on the error line; null for none
    std::string reason;    // the reason on the error line
    std::set<std::string> outputs; // beside the input, which is named "in" plus its extension
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << hostile::program_name(c.program) << " " << c.file; }

const char* const archive_truncated = "the archive ends inside its compressed bytes";

std::vector<DamagedCase> damaged_cases()
{
    std::vector<DamagedCase> cases;
    // The converter's cases give the same in both editions.
    const std::vector<DamagedCase> converter_cases = {
        {"leading_block_short.hg3", {}, 255, "leading block", describe(Error::truncated), {}},
        {"stdinfo_short.hg3", {}, 255, "frame 0", describe(Error::truncated), {}},
        {"tag_header_short.hg3", {}, 255, "frame 0, tag 0", describe(Error::truncated), {}},
        {"image_header_short.hg3", {}, 255, "frame 0, tag 0", describe(Error::truncated), {}},
        {"stream_past_end.hg3", {}, 255, "frame 0, tag 0", describe(Error::truncated), {}},
        {"stream_damaged.hg3", {}, 255, "frame 0, tag 0", describe(Error::stream_damaged), {}},
        {"stream_exceeds_declared_size.hg3", {}, 255, "frame 0, tag 0",
         describe(Error::stream_exceeds_declared_size), {}},
        {"control_exceeds_declared_size.hg3", {}, 255, "frame 0, tag 0",
         describe(Error::stream_exceeds_declared_size), {}},
        {"control_stream_exhausted.hg3", {}, 255, "frame 0, tag 0", describe(Error::control_stream_exhausted), {}},
        {"gamma_code_too_long.hg3", {}, 255, "frame 0, tag 0", describe(Error::gamma_code_too_long), {}},
        {"run_passes_expanded_length.hg3", {}, 255, "frame 0, tag 0", describe(Error::run_passes_expanded_length),
         {}},
        {"data_stream_exhausted.hg3", {}, 255, "frame 0, tag 0", describe(Error::data_stream_exhausted), {}},
        {"expanded_shorter_than_rows.hg3", {}, 255, "frame 0, tag 0", describe(Error::expanded_shorter_than_rows),
         {}},
        {"bit_depth_40.hg3", {}, 255, "frame 0, tag 0", describe(Error::unsupported_bit_depth), {}},
        {"picture_size_overflows.hg3", {}, 255, "frame 0, tag 0", describe(Error::picture_size_overflows), {}},
        {"alpha_map_too_short.hg3", {}, 255, "frame 0, tag 1", describe(Error::alpha_map_too_short), {"in.bmp"}},
        {"alpha_map_damaged.hg3", {}, 255, "frame 0, tag 1", describe(Error::stream_damaged), {"in.bmp"}},
        {"embedded_file_past_end.hg3", {}, 255, "frame 0, tag 1", describe(Error::truncated), {"in.bmp"}},
        {"second_frame_short.hg3", {}, 255, "frame 1", describe(Error::truncated), {"in.bmp"}},
        {"damaged_tag_then_valid_tag.hg3", {}, 255, "frame 0, tag 0", describe(Error::stream_damaged),
         {"in+001.bmp"}},
        {"hg2_header_short.hg2", {}, 255, "header", describe(Error::truncated), {}},
        {"hg2_stream_past_end.hg2", {}, 255, "picture", describe(Error::truncated), {}},
        {"hg2_stream_damaged.hg2", {}, 255, "picture", describe(Error::stream_damaged), {}},
        // Rows of no bytes, however many, are a valid picture and cost nothing.
        {"zero_width_tall_picture.hg3", {}, 0, nullptr, "", {"in.bmp", "in+001.bmp"}},
    };
    for (const Program program : {Program::rorerar_1_04, Program::rorerar_1_03}) {
        for (DamagedCase c : converter_cases) {
            c.program = program;
            cases.push_back(c);
        }
    }
    // The canvas, 2^31 by 2^31 pixels of 4 bytes, exists in edition 1.03 only.
    cases.push_back({"canvas_size_wraps.hg3", Program::rorerar_1_03, 255, "frame 0, tag 0",
                     describe(Error::picture_size_overflows), {}});
    cases.push_back({"canvas_size_wraps.hg3", Program::rorerar_1_04, 0, nullptr, "", {"in.bmp"}});

    cases.push_back({"zt_entry_past_end.zt", Program::zadero, 255, "entry 1 (bgm.ogg)", archive_truncated,
                     {"in+000+title.ogg"}});
    cases.push_back({"zt_entry_damaged.zt", Program::zadero, 255, "entry 0 (click.wav)",
                     describe(Error::stream_damaged), {"in+001+title.ogg"}});
    cases.push_back({"zt_entry_exceeds_declared_size.zt", Program::zadero, 255, "entry 0 (voice.ogg)",
                     describe(Error::stream_exceeds_declared_size), {"in+001+title.ogg"}});
    return cases;
}

std::string extension_of(const std::string& file) { return file.substr(file.rfind('.')); }

class DamagedCaseTest : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedCaseTest, ReportsTheBrokenItemAndWritesNothingForIt)
{
    const DamagedCase& c = GetParam();
    testkit::ScratchDir dir{"kit-hostile"};
    const std::string input_name = "in" + extension_of(c.file);
    const std::string input = dir.path(input_name);
    testkit::write_file(input, testkit::read_file(std::string(KIT_SOURCE_DIR) + "/tests/hostile/cases/" + c.file));

    const e2e::Outcome run = hostile::run_program(hostile::program_path(c.program), input);

    ASSERT_TRUE(run.exited()) << "signal " << run.signal();
    EXPECT_EQ(run.status, c.status);
    if (c.where)
        EXPECT_EQ(run.err, input + ": " + c.where + ": " + c.reason + "\n");
    else
        EXPECT_EQ(run.err, "");
    std::set<std::string> expected = c.outputs;
    expected.insert(input_name);
    EXPECT_EQ(dir.names(), expected);
}

std::string case_name(const testing::TestParamInfo<DamagedCase>& info)
{
    std::string name = std::string(hostile::program_name(info.param.program)) + "_" + info.param.file;
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedCaseTest, testing::ValuesIn(damaged_cases()), case_name);

// Every committed case is in the table above, so none is left untested.
TEST(DamagedCases, EveryCommittedCaseIsChecked)
{
    std::set<std::string> listed;
    for (const DamagedCase& c : damaged_cases())
        listed.insert(c.file);
    std::set<std::string> committed;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KIT_SOURCE_DIR) + "/tests/hostile/cases"))
        committed.insert(entry.path().filename().string());
    EXPECT_EQ(committed, listed);
}

} // namespace
