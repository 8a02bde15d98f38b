#include "tests/support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/bmp_reader.h"

namespace e2e {

namespace {

void set_limit(int resource, uint64_t bytes)
{
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    setrlimit(resource, &limit);
}

// Reads both pipes until the child has closed them, so that neither can fill
// up while the other is read.
void drain(int out_fd, int err_fd, Outcome& outcome)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, size_t(count));
            } else if (count == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

} // namespace

Outcome run(const std::string& program, const std::vector<std::string>& arguments, const std::string& cwd,
            const Limits& limits)
{
    Outcome outcome;
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe failed";
        return outcome;
    }
    std::vector<std::string> strings = {program};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // Child: plain system calls only until exec.
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        if (limits.address_space)
            set_limit(RLIMIT_AS, limits.address_space);
        if (limits.cpu_seconds)
            set_limit(RLIMIT_CPU, limits.cpu_seconds);
        if (limits.file_size) {
            // A write past the limit then fails with EFBIG instead of killing.
            signal(SIGXFSZ, SIG_IGN);
            set_limit(RLIMIT_FSIZE, limits.file_size);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
    } else {
        drain(out_pipe[0], err_pipe[0], outcome);
        int wait_status = 0;
        while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(wait_status))
            outcome.status = WEXITSTATUS(wait_status);
        else if (WIFSIGNALED(wait_status))
            outcome.status = 1000 + WTERMSIG(wait_status);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    return outcome;
}

void ScratchTest::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kit-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
}

void ScratchTest::TearDown()
{
    std::error_code ignored;
    if (!dir_.empty())
        std::filesystem::remove_all(dir_, ignored);
}

void ScratchTest::write(const std::string& name, const testkit::Bytes& bytes) const
{
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    testkit::write_file(path(name), bytes);
}

testkit::Bytes ScratchTest::read(const std::string& name) const
{
    return testkit::read_file(path(name));
}

std::set<std::string> ScratchTest::listing(const std::string& subdirectory) const
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path(subdirectory)))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace e2e
