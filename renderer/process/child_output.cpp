/*
 * Joins the child's standard output to the caller's buffer by a pipe, with one deadline shared by
 * the read loop and the wait for exit after it.
 */
#include "child_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "child.h"
#include "fd.h"

ChildOutput run_child(const char* program, char* const* argv, int input, std::uint8_t* buffer, std::size_t capacity,
                      int seconds)
{
    ChildOutput result;
    Fd read_end, write_end;
    if (!open_pipe(read_end, write_end))
        return result;
    Child child;
    const bool started = child.start(program, argv, ChildDescriptors{input, write_end.fd, -1});
    // While this copy of the write end stays open, read never reports end of file, even after the
    // child has ended.
    write_end.reset();
    if (!started)
        return result;
    result.started = true;

    // Read to the end, so that a talkative child never blocks on a full pipe.
    const long long deadline = seconds == 0 ? 0 : now_ms() + seconds * 1000LL;
    for (;;) {
        pollfd p{read_end.fd, POLLIN, 0};
        const long long left = deadline - now_ms();
        const int ready = deadline == 0 ? poll(&p, 1, -1) : left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll error other than EINTR also counts as late, so the child is killed below.
        if (ready <= 0) {
            result.late = true;
            break;
        }
        std::uint8_t spill[4096];
        // With capacity 100, a child writing exactly 100 bytes leaves overflow false: the next
        // read, into spill, returns 0.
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
    int code = -1;
    if (!result.late && !child.wait(deadline, code))
        result.late = true;
    // A late child's exit_code stays -1.
    if (result.late)
        child.end();
    else
        result.exit_code = code;
    return result;
}
