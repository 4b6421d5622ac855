// An input file opened once, and only when it is a regular file: a name
// swapped for a FIFO or a device between a check and a second open could
// block the run for ever, so the check and every read go through one
// descriptor, opened without waiting.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include "fd.h"

// The descriptor (blocking again, for plain reads), or -1 for anything but
// a regular file the caller may read.
inline int open_regular_input(const char* path, struct stat* st = nullptr)
{
    Fd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat own {};
    struct stat& s = st != nullptr ? *st : own;
    if (fd.fd < 0 || fstat(fd.fd, &s) != 0 || !S_ISREG(s.st_mode))
        return -1;
    const int flags = fcntl(fd.fd, F_GETFL);
    if (flags < 0 || fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return -1;
    const int kept = fd.fd;
    fd.fd = -1;
    return kept;
}
