/*
 * Runs one helper program through fork and execve, collects its standard output from a pipe and
 * reaps it before returning. run_child blocks signals around the fork, reads until the pipe ends
 * or the deadline passes, then lets wait_child use what time is left for the exit itself. Both
 * stages share one monotonic deadline, and running out of time in either leads to the same kill
 * and reap.
 */
#include "child_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "fd.h"

extern char** environ;

namespace {

// Starts program with argv, its standard input from in (when not -1), its
// standard output to out and mask as its signal mask.
pid_t start_child(const char* program, char* const* argv, int in, int out, const sigset_t& mask)
{
    // Taken before the fork: if the parent dies before prctl takes effect, no death signal comes,
    // and the changed getppid() is the only sign of it.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Only async-signal-safe calls from here: the caller may have threads.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent || dup2(out, 1) != 1 ||
        (in >= 0 && dup2(in, 0) != 0))
        _exit(127);
    // execve keeps the signal mask, so without this the program would start with its signals
    // blocked.
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execve(program, argv, environ);
    _exit(127);
}

long long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The child's end, by the deadline (none with seconds 0): a child that
// closed its output may still never end.
bool wait_child(pid_t pid, int seconds, long long deadline, int& status)
{
    for (;;) {
        const pid_t got = waitpid(pid, &status, seconds == 0 ? 0 : WNOHANG);
        if (got == pid)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
        if (got == 0) {
            const long long left = deadline - now_ms();
            if (left <= 0)
                return false;
            const timespec pause{0, static_cast<long>(std::min(left, 10LL)) * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
}

}  // namespace

ChildOutput run_child(const char* program, char* const* argv, std::uint8_t* buffer, std::size_t capacity,
                      int seconds, volatile std::sig_atomic_t* running)
{
    return run_child(program, argv, -1, buffer, capacity, seconds, running);
}

ChildOutput run_child(const char* program, char* const* argv, int input, std::uint8_t* buffer, std::size_t capacity,
                      int seconds, volatile std::sig_atomic_t* running)
{
    ChildOutput result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;
    Fd read_end(fds[0]), write_end(fds[1]);

    sigset_t all, old;
    sigfillset(&all);
    // No handler may run in this thread between the fork and the store to *running, or it would
    // miss the new child.
    sigprocmask(SIG_BLOCK, &all, &old);
    const pid_t pid = start_child(program, argv, input, write_end.fd, old);
    if (pid > 0 && running != nullptr)
        *running = pid;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    // While this process holds a write end itself, the loop below would never see the end of the
    // output.
    write_end.reset();
    if (pid < 0)
        return result;
    result.started = true;

    // Read to the end, so that a talkative child never blocks on a full pipe.
    const long long deadline = now_ms() + seconds * 1000LL;
    for (;;) {
        pollfd p{read_end.fd, POLLIN, 0};
        const long long left = deadline - now_ms();
        const int ready = seconds == 0 ? poll(&p, 1, -1) : left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            result.late = true;
            break;
        }
        std::uint8_t spill[4096];
        // A full buffer must switch to spill: a read of 0 bytes returns 0 and would pass for the
        // end of the output. Output that fills the buffer exactly leaves overflow false.
        const bool room = result.size < capacity;
        const ssize_t n = room ? read(read_end.fd, buffer + result.size, capacity - result.size)
                               : read(read_end.fd, spill, sizeof spill);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (room)
            result.size += static_cast<std::size_t>(n);
        else
            result.overflow = true;
    }
    int status = 0;
    if (!result.late && !wait_child(pid, seconds, deadline, status))
        result.late = true;
    if (result.late) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (running != nullptr)
        *running = 0;
    // A child ended by SIGKILL (9) gives 137. One whose program could not be executed gives 127,
    // with started still true.
    if (!result.late)
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return result;
}
