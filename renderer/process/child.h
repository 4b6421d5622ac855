// Helper programs (the clip converter, the encoder), started one way: each
// dies with its starter, since a helper left behind could run for ever on a
// hostile input, and the live ones are known here, so that a signal that ends
// the process ends them first.
#pragma once

#include <sys/types.h>

// The exit code of a child whose program could not be run.
constexpr int CHILD_NOT_STARTED = 127;

// The stack limit (ulimit -s) below which no helper is started: the shared
// libraries the helpers load set themselves up on the first thread's stack
// before any code of ours runs, and would crash there. A shortage of memory.
constexpr unsigned long HELPER_STACK_FLOOR = 64 * 1024;
// The renderer's own floor, for the same libraries' sake.
constexpr unsigned long RUN_STACK_FLOOR = HELPER_STACK_FLOOR;

// What a child gets as its descriptors 0, 1, 3 and 2; -1 leaves 0, 1 and 2
// as the caller's and 3 closed.
struct ChildDescriptors {
    int input = -1;
    int output = -1;
    int status = -1;
    int errors = -1;
};

// One child. Destroyed while the child runs, it kills and reaps it.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { end(); }

    // Starts program (a path; argv[0] included in argv) with every signal
    // at the caller's mask; false when no process could be made, or the
    // stack limit is below HELPER_STACK_FLOOR (noted as memory run short).
    bool start(const char* program, char* const* argv, const ChildDescriptors& fds);
    bool running() const { return m_pid > 0; }

    // Waits for the child's end until deadline (now_ms()'s clock; 0: no
    // bound) and gives its exit code, 128 + the signal's number when a signal
    // ended it; false, the child still running, at the deadline.
    bool wait(long long deadline, int& exit_code);

    // Kills the child and reaps it.
    void end();

private:
    void reap(int& exit_code, bool block);

    pid_t m_pid = 0;
    int m_slot = -1;
};

// Kills every live child; true when there was one. For a signal handler
// too (async-signal-safe).
bool kill_children();

// Milliseconds of the monotonic clock.
long long now_ms();

// A helper's deadline: seconds, or fewer when the environment's
// KAVRO_HELPER_SECONDS asks for fewer. Only for tests: a shorter deadline can
// only make a run give up sooner, with its output left as it was.
int helper_seconds(int seconds);
