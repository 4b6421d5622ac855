// A file descriptor closed by its owner going out of scope. A failed close
// is not seen, so only descriptors that were read, or are closed by hand,
// belong here.
#pragma once

#include <fcntl.h>
#include <unistd.h>

struct Fd {
    int fd = -1;

    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    void reset(int f = -1)
    {
        if (fd >= 0)
            close(fd);
        fd = f;
    }
};

// A pipe whose ends close on exec; false when none could be made.
inline bool open_pipe(Fd& read_end, Fd& write_end)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}
