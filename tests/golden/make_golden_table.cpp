// Writes the table of the SHA-256 of every file that rorerar, rorerar-1.03
// and zadero write for the bundled samples and the hand-made inputs:
//
//   make_golden_table <table file>
//
// tests/golden/outputs.sha256 is this table, committed, so that a change of
// any output is a change of that file; golden_table_test.cpp compares.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/golden/hand_made.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/sha256.h"
#include "tests/support/scratch_dir.h"

namespace {

struct Input {
    std::string name;
    testkit::Bytes bytes;
};

std::vector<Input> inputs()
{
    const std::string samples = KIT_SOURCE_DIR "/examples/";
    std::vector<Input> all;
    for (const char* name : {"sample.hg3", "sample.zt"})
        all.push_back({name, testkit::read_file(samples + name)});
    for (const golden::HandMadeInput& input : golden::hand_made_inputs())
        all.push_back({input.name, input.bytes});
    return all;
}

// One line per output: digest, size, program, input, output. Every run
// must end cleanly: these inputs are whole.
std::string table()
{
    std::string text = "# SHA-256, size, program, input and output of every file that the programs write for\n"
                       "# the bundled samples and the hand-made inputs of tests/golden/hand_made.cpp.\n"
                       "# Regenerate: cmake --build <build dir> --target regenerate_golden_table\n";
    const testkit::ScratchDir scratch("kit-golden");
    for (const Input& input : inputs()) {
        for (const golden::Program& program : golden::programs_for(input.name)) {
            const std::string dir = scratch / program.name;
            std::filesystem::create_directories(dir);
            testkit::write_file(dir + "/" + input.name, input.bytes);
            const e2e::Outcome outcome = e2e::run(program.path, {input.name}, dir);
            if (outcome.status != 0 || !outcome.err.empty())
                throw std::runtime_error(std::string(program.name) + " " + input.name + " fails: " + outcome.err);
            std::set<std::string> outputs;
            for (const auto& entry : std::filesystem::directory_iterator(dir))
                outputs.insert(entry.path().filename().string());
            outputs.erase(input.name);
            for (const std::string& output : outputs) {
                const testkit::Bytes bytes = testkit::read_file(dir + "/" + output);
                text += testkit::sha256_hex(bytes) + "  " + std::to_string(bytes.size()) + "  " + program.name + "  " +
                        input.name + "  " + output + "\n";
            }
            std::filesystem::remove_all(dir);
        }
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <table file>\n", argc > 0 ? argv[0] : "make_golden_table");
        return 2;
    }
    try {
        const std::string text = table();
        testkit::write_file(argv[1], testkit::Bytes(text.begin(), text.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_golden_table: %s\n", e.what());
        return 1;
    }
    return 0;
}
