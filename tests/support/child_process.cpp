/*
 * Forks child processes and brings their results back to the test through pipes. run replaces the
 * child with a program, and drain collects its two output streams until both end; only then is the
 * child waited for, since a child blocked on a full pipe would never exit.
 * status_under_file_size_limit instead calls a function in the forked copy and sends its status
 * back as two ints. In both, the parent closes its write ends first, because a pipe reports its
 * end only when no writer is left.
 */
#include "tests/support/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/bmp_reader.h"

namespace e2e {

namespace {

// The user and group nobody of Debian.
constexpr uid_t nobody = 65534;

// Soft and hard limit are set alike, so a process without privileges cannot raise the limit again.
void set_limit(int resource, uint64_t bytes)
{
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    setrlimit(resource, &limit);
}

// Reads both pipes until the child has closed them, so that neither can fill
// up while the other is read. After wall_seconds (0: never) the child is
// killed.
void drain(pid_t pid, int out_fd, int err_fd, uint64_t wall_seconds, Outcome& outcome)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(wall_seconds);
    bool killed = false;
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open_count = 2;
    while (open_count > 0) {
        int timeout = -1;
        // Once the child is killed the timeout stays -1, and poll waits for the pipes to close.
        // The clamp to 0 matters because poll takes a negative timeout as no limit at all.
        if (wall_seconds && !killed)
            timeout = int(std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        const int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Only a wait with a deadline can return 0. The loop goes on after the kill to collect
        // output still in the pipes.
        if (ready == 0) {
            kill(pid, SIGKILL);
            killed = true;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, size_t(count));
            } else if (count == 0 || errno != EINTR) {
                // poll skips negative descriptors, so a finished pipe no longer wakes the loop
                // while the other is read. The descriptor itself is closed by run.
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
    // argv points into strings, which must stay unchanged until execv.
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
        // The directory is entered before root is given up, and execv then resolves a relative
        // program path against it. _exit leaves without flushing stdio buffers copied from the
        // parent.
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        if (limits.address_space)
            set_limit(RLIMIT_AS, limits.address_space);
        if (limits.cpu_seconds)
            set_limit(RLIMIT_CPU, limits.cpu_seconds);
        // An ignored signal stays ignored across execv, so the default action is put back in case
        // the parent ignores it.
        if (limits.file_size) {
            // The signal that a write past the limit sends is the program's
            // own affair: it is not ignored here.
            signal(SIGXFSZ, SIG_DFL);
            set_limit(RLIMIT_FSIZE, limits.file_size);
        }
        // The user goes last: once setuid has succeeded, the process may no longer change its
        // groups.
        if (limits.unprivileged && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 ||
                                                      setuid(nobody) != 0))
            _exit(125);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
    } else {
        drain(pid, out_pipe[0], err_pipe[0], limits.wall_seconds, outcome);
        int wait_status = 0;
        while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
        }
        // Signals are moved above the exit codes: a child ended by SIGKILL (9) gives 1009, one
        // that exits with 9 gives 9. If fork failed, the status stays -1.
        if (WIFEXITED(wait_status))
            outcome.status = WEXITSTATUS(wait_status);
        else if (WIFSIGNALED(wait_status))
            outcome.status = 1000 + WTERMSIG(wait_status);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    return outcome;
}

// write works on the child's copy of memory, so apart from the status only its outside effects,
// such as files, reach the caller.
kit::Status status_under_file_size_limit(uint64_t file_size, const std::function<kit::Status()>& write)
{
    int ends[2];
    if (pipe(ends) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        // With the signal ignored, a write past the limit fails with EFBIG instead of ending the
        // child. The limit does not apply to the pipe that carries the status.
        signal(SIGXFSZ, SIG_IGN);
        set_limit(RLIMIT_FSIZE, file_size);
        const kit::Status status = write();
        const int words[2] = {int(status.error), status.system_error};
        _exit(::write(ends[1], words, sizeof words) == sizeof words ? 0 : 1);
    }
    close(ends[1]);
    int words[2] = {-1, 0};
    // A child that dies before reporting closes the pipe, so read returns 0 and told is false; a
    // failed fork ends there too.
    const bool told = pid > 0 && ::read(ends[0], words, sizeof words) == sizeof words;
    close(ends[0]);
    int wait_status = 0;
    while (pid > 0 && waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (!told) {
        ADD_FAILURE() << "the writing child process told no status";
        return {};
    }
    return {kit::Error(words[0]), words[1]};
}

} // namespace e2e
