// Runs the kit's programs as child processes in a scratch directory of
// their own, as a user would from a console.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/error.h"
#include "tests/support/encoder.h"

namespace e2e {

// The sanitizers' runtime reserves terabytes of address space, so an ASan
// build cannot run under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

struct Limits {
    uint64_t address_space = 0; // RLIMIT_AS in bytes; 0 leaves it alone
    // RLIMIT_FSIZE in bytes; 0 leaves it alone. SIGXFSZ keeps its default
    // action, which ends the process unless the program ignores it.
    uint64_t file_size = 0;
    uint64_t cpu_seconds = 0;   // RLIMIT_CPU, so that a hang ends in a signal; 0 leaves it alone
    // Seconds of waiting after which the child is killed (SIGKILL), for a
    // hang that takes no processor time, such as a read that never ends; 0
    // waits for ever.
    uint64_t wall_seconds = 0;
    // Run as root, the child gives root up for the user and group nobody,
    // so that the permissions of files and folders apply to it (status 125
    // when it cannot; 127, as always, when the program cannot be started).
    bool unprivileged = false;
};

struct Outcome {
    int status = -1;      // exit status 0..255, or 1000 + signal number
    std::string out;      // standard output
    std::string err;      // standard error
};

// Starts program with argv[0] = program and the given arguments in the
// working directory cwd, and waits for it.
Outcome run(const std::string& program, const std::vector<std::string>& arguments, const std::string& cwd,
            const Limits& limits = {});

// Runs write in a child process whose files cannot grow past file_size
// bytes, with SIGXFSZ ignored as the programs ignore it, and returns the
// status that write returned there.
kit::Status status_under_file_size_limit(uint64_t file_size, const std::function<kit::Status()>& write);

// A fresh temporary directory for every test, removed afterwards.
class ScratchTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Path of a file in the scratch directory.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Creates the directories leading to name, then the file.
    void write(const std::string& name, const testkit::Bytes& bytes) const;
    testkit::Bytes read(const std::string& name) const;
    // Names of the entries of a subdirectory (or of the scratch directory).
    std::set<std::string> listing(const std::string& subdirectory = ".") const;
    Outcome run_here(const std::string& program, const std::vector<std::string>& arguments,
                     const Limits& limits = {}) const
    {
        return run(program, arguments, dir_, limits);
    }

    std::string dir_;
};

} // namespace e2e
