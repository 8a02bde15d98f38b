// Runs the built programs on files in a scratch directory, as a user would,
// optionally under a limit on the child's address space.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/bmp_reader.h"

namespace hostile {

// The address sanitizer reserves terabytes of shadow memory, so a limit on
// the address space cannot work under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_space_limits_work = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_space_limits_work = false;
#else
constexpr bool address_space_limits_work = true;
#endif
#else
constexpr bool address_space_limits_work = true;
#endif

// A fresh directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kit-hostile-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path(const std::string& name) const { return (path_ / name).string(); }

    std::set<std::string> names() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.insert(entry.path().filename().string());
        return names;
    }

    void clear() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            std::filesystem::remove_all(entry.path());
    }

private:
    std::filesystem::path path_;
};

struct ProgramRun {
    bool exited = false; // false: ended by a signal
    int status = -1;     // exit status, or the signal number
    std::string error_output;
};

// Runs program with the one argument input. address_space_limit 0 means
// none. Every run is limited to 5 seconds of processor time, a hundred
// times what the small inputs of the tests need, so that a hang ends in a
// signal.
inline ProgramRun run_program(const std::string& program, const std::string& input, uint64_t address_space_limit = 0)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        const rlimit cpu{5, 5};
        setrlimit(RLIMIT_CPU, &cpu);
        if (address_space_limit != 0) {
            const rlimit space{rlim_t(address_space_limit), rlim_t(address_space_limit)};
            setrlimit(RLIMIT_AS, &space);
        }
        execl(program.c_str(), program.c_str(), input.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    ProgramRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(pipe_ends[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        run.error_output.append(buffer, size_t(count));
    }
    close(pipe_ends[0]);
    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    run.exited = WIFEXITED(wait_status);
    run.status = run.exited ? WEXITSTATUS(wait_status) : WTERMSIG(wait_status);
    return run;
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

} // namespace hostile
