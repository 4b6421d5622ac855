#include "child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "out_of_memory.h"

extern char** environ;

namespace {

// The live children's process ids (0: a free slot, -1: being taken). A
// child's slot is freed while it is a zombie, before it is reaped, so the
// handler never kills a process id that a new process may have taken.
constexpr int SLOTS = 8;
std::atomic<pid_t> g_live[SLOTS];
static_assert(std::atomic<pid_t>::is_always_lock_free, "read by a signal handler");

int take_slot()
{
    for (int i = 0; i < SLOTS; ++i) {
        pid_t free = 0;
        if (g_live[i].compare_exchange_strong(free, -1))
            return i;
    }
    return -1;
}

// fd as the child's descriptor target, inherited through exec.
bool give(int fd, int target)
{
    if (fd == target)
        return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) == target;
}

}  // namespace

bool Child::start(const char* program, char* const* argv, const ChildDescriptors& fds)
{
    end();
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur < HELPER_STACK_FLOOR) {
        note_out_of_memory();
        return false;
    }
    m_slot = take_slot();
    if (m_slot < 0)
        return false;
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here: the caller may have threads.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent ||
            (fds.input >= 0 && !give(fds.input, 0)) || (fds.output >= 0 && !give(fds.output, 1)) ||
            (fds.errors >= 0 && !give(fds.errors, 2)) || (fds.status >= 0 && !give(fds.status, 3)))
            _exit(CHILD_NOT_STARTED);
        if (fds.status < 0)
            close(3);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        execve(program, argv, environ);
        _exit(CHILD_NOT_STARTED);
    }
    g_live[m_slot] = pid > 0 ? pid : 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
        m_slot = -1;
        return false;
    }
    m_pid = pid;
    return true;
}

void Child::reap(int& exit_code, bool block)
{
    siginfo_t info{};
    for (;;) {
        info.si_pid = 0;
        if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) == 0)
            break;
        if (errno != EINTR) {
            info.si_pid = m_pid;  // not our child any more: nothing to wait for
            info.si_code = 0;
            break;
        }
    }
    if (info.si_pid != m_pid)
        return;  // still running
    g_live[m_slot] = 0;
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    exit_code = info.si_code == CLD_EXITED ? info.si_status
                : info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED ? 128 + info.si_status
                                                                          : -1;
    m_pid = 0;
    m_slot = -1;
}

bool Child::wait(long long deadline, int& exit_code)
{
    // A child that closed its descriptors may still never end: looked at
    // often until the deadline.
    while (m_pid > 0) {
        reap(exit_code, deadline == 0);
        if (m_pid <= 0)
            return true;
        const long long left = deadline - now_ms();
        if (left <= 0)
            return false;
        const timespec pause{0, static_cast<long>(std::min(left, 10LL)) * 1000000L};
        nanosleep(&pause, nullptr);
    }
    return true;
}

void Child::end()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    int code = 0;
    reap(code, true);
}

bool kill_children()
{
    bool any = false;
    for (auto& live : g_live) {
        const pid_t pid = live;
        if (pid > 0)
            any |= kill(pid, SIGKILL) == 0;
    }
    return any;
}

long long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int helper_seconds(int seconds)
{
    const char* asked = std::getenv("KAVRO_HELPER_SECONDS");
    if (asked == nullptr)
        return seconds;
    char* end = nullptr;
    const long v = std::strtol(asked, &end, 10);
    return end != asked && *end == '\0' && v >= 1 && v < seconds ? static_cast<int>(v) : seconds;
}
