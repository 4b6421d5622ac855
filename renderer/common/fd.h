// A file descriptor closed by its owner going out of scope. A failed close
// is not seen, so only descriptors that were read, or are closed by hand,
// belong here.
#pragma once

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
