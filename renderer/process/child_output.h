// Running a helper program and reading what it writes: the renderer's clip
// converter, and the renderer itself where a caller waits for it.
#pragma once

#include <cstddef>
#include <cstdint>

struct ChildOutput {
    bool started = false;
    bool late = false;       // still running at the deadline, and killed
    int exit_code = -1;      // 128 + the signal's number when a signal ended it
    std::size_t size = 0;    // bytes of its standard output kept
    bool overflow = false;   // it wrote more than the buffer holds; the rest was read and dropped
};

// Runs program (a path; argv[0] included in argv) as a Child (child.h) with
// its standard input from input (inherited as it is when -1) and its
// standard output read into buffer until it ends, within seconds (0: no
// bound) for its whole life: a child that closes its output and stays, or
// keeps it open and writes nothing, is killed at the deadline. Blocks the
// caller until the child has ended.
ChildOutput run_child(const char* program, char* const* argv, int input, std::uint8_t* buffer, std::size_t capacity,
                      int seconds);
