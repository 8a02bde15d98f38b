// Runs the kit's programs as child processes in a scratch directory of
// their own, as a user would from a console.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "tests/support/encoder.h"
#include "tests/support/scratch_dir.h"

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

    // Whether the program ended by itself, not by a signal.
    bool exited() const { return status >= 0 && status < 1000; }
    int signal() const { return status >= 1000 ? status - 1000 : 0; }
};

// Starts program with argv[0] = program and the given arguments in the
// working directory cwd, and waits for it.
Outcome run(const std::string& program, const std::vector<std::string>& arguments, const std::string& cwd,
            const Limits& limits = {});

// Runs write in a child process whose files cannot grow past file_size
// bytes, with SIGXFSZ ignored as the programs ignore it, and returns the
// status that write returned there.
kit::Status status_under_file_size_limit(uint64_t file_size, const std::function<kit::Status()>& write);

// A fresh scratch folder for every test, the programs' working directory.
class ScratchTest : public testing::Test {
protected:
    std::string path(const std::string& name) const { return scratch_.path(name); }
    void write(const std::string& name, const testkit::Bytes& bytes) const { scratch_.write(name, bytes); }
    testkit::Bytes read(const std::string& name) const { return scratch_.read(name); }
    std::set<std::string> listing(const std::string& folder = ".") const { return scratch_.names(folder); }
    Outcome run_here(const std::string& program, const std::vector<std::string>& arguments,
                     const Limits& limits = {}) const
    {
        return run(program, arguments, scratch_.root().string(), limits);
    }

    testkit::ScratchDir scratch_{"kit-e2e"};
};

} // namespace e2e
