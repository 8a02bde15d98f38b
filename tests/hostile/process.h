// Runs the built programs on files in a scratch directory, as a user would,
// optionally under a limit on the child's address space.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/bmp_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace hostile {

// The address sanitizer reserves terabytes of shadow memory, so a limit on
// the address space cannot work under it.
constexpr bool address_space_limits_work = !e2e::address_sanitizer;

// Runs program with the options and then the argument input.
// address_space_limit 0 means none. Every run is limited to 5 seconds of processor time, a hundred
// times what the small inputs of the tests need, so that a hang ends in a
// signal.
inline e2e::Outcome run_program(const std::string& program, const std::string& input,
                                uint64_t address_space_limit = 0, const std::vector<std::string>& options = {})
{
    e2e::Limits limits;
    limits.address_space = address_space_limit;
    limits.cpu_seconds = 5;
    std::vector<std::string> arguments = options;
    arguments.push_back(input);
    return e2e::run(program, arguments, std::filesystem::current_path().string(), limits);
}

// The lines of a program's error output, each without its newline; a last
// line without one counts as a line.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

enum class Program { rorerar_1_04, rorerar_1_03, zadero };

inline std::string program_path(Program program)
{
    switch (program) {
    case Program::rorerar_1_04: return RORERAR_PATH;
    case Program::rorerar_1_03: return RORERAR_1_03_PATH;
    case Program::zadero: return ZADERO_PATH;
    }
    return {};
}

inline const char* program_name(Program program)
{
    switch (program) {
    case Program::rorerar_1_04: return "rorerar_1_04";
    case Program::rorerar_1_03: return "rorerar_1_03";
    case Program::zadero: return "zadero";
    }
    return "";
}

// The form of the pictures a conversion writes, and the option that asks
// for it.
struct OutputForm {
    const char* name;
    std::vector<std::string> options;
    const char* extension;
};

inline const std::vector<OutputForm>& output_forms()
{
    static const std::vector<OutputForm> forms = {{"BMP", {}, ".bmp"}, {"PNG", {"--png"}, ".png"}};
    return forms;
}

} // namespace hostile
