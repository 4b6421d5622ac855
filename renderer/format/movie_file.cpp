#include "movie_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Zeros that must be written (to a pipe, or less than a page) come from here.
// Never written to, so its pages stay the kernel's one zero page.
alignas(PAGE) std::uint8_t g_zeros[MovieFile::BUFFER];

// Skipping pages moves the file's offset, which is where the file starts
// only on a regular file we are writing from its empty start; a file opened
// for appending would ignore the offset.
bool may_have_holes(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)
        return false;
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) == 0 && lseek(fd, 0, SEEK_CUR) == 0;
}

}  // namespace

MovieFile::MovieFile(int fd) : m_fd(fd), m_holes(may_have_holes(fd)), m_buffer(new_block(BUFFER)) {}

// a[0, an) then b[0, bn), in as few calls as the kernel takes.
bool MovieFile::write_out(const std::uint8_t* a, std::size_t an, const std::uint8_t* b, std::size_t bn)
{
    if (an + bn == 0)
        return !m_failed;
    m_ends_in_hole = false;
    while (!m_failed && an + bn > 0) {
        iovec v[2] = {{const_cast<std::uint8_t*>(a), an}, {const_cast<std::uint8_t*>(b), bn}};
        const int skip = an == 0 ? 1 : 0;
        const ssize_t n = writev(m_fd, v + skip, 2 - skip);
        if (n < 0 && errno == EINTR)
            continue;
        // A non-blocking pipe, socket or terminal handed to us: wait for
        // room. A reader that leaves fails the write that follows.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{m_fd, POLLOUT, 0};
            if (poll(&p, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        if (n <= 0) {
            m_failed = true;
            break;
        }
        const std::size_t from_a = std::min(static_cast<std::size_t>(n), an);
        a += from_a;
        an -= from_a;
        b += static_cast<std::size_t>(n) - from_a;
        bn -= static_cast<std::size_t>(n) - from_a;
    }
    return !m_failed;
}

void MovieFile::flush()
{
    write_out(m_buffer.get(), m_used, nullptr, 0);
    m_used = 0;
}

void MovieFile::put(const std::uint8_t* data, std::size_t size)
{
    if (m_buffer == nullptr) {
        m_failed = true;
        return;
    }
    if (m_used + size > BUFFER) {
        write_out(m_buffer.get(), m_used, data, size);
        m_used = 0;
    } else {
        std::memcpy(m_buffer.get() + m_used, data, size);
        m_used += size;
    }
    m_length += size;
}

void MovieFile::put_zeros_written(std::size_t size)
{
    if (m_buffer != nullptr && m_used + size <= BUFFER) {
        std::memset(m_buffer.get() + m_used, 0, size);
        m_used += size;
        m_length += size;
        return;
    }
    for (std::size_t n; size > 0; size -= n) {
        n = std::min(size, BUFFER);
        put(g_zeros, n);
    }
}

void MovieFile::put_zeros(std::size_t size)
{
    const std::uint64_t hole_begin = (m_length + PAGE - 1) / PAGE * PAGE;
    const std::uint64_t hole_end = (m_length + size) / PAGE * PAGE;
    if (!m_holes || hole_end <= hole_begin) {
        put_zeros_written(size);
        return;
    }
    const std::size_t before = static_cast<std::size_t>(hole_begin - m_length);
    const std::size_t after = static_cast<std::size_t>(m_length + size - hole_end);
    put_zeros_written(before);
    flush();
    if (!m_failed && lseek(m_fd, static_cast<off_t>(hole_end - hole_begin), SEEK_CUR) < 0)
        m_failed = true;
    m_length = hole_end;
    m_ends_in_hole = true;
    put_zeros_written(after);
}

bool MovieFile::finish()
{
    if (m_buffer == nullptr)
        m_failed = true;
    else
        flush();
    // Skipped pages at the end would leave the file short of them.
    if (m_ends_in_hole && !m_failed && ftruncate(m_fd, static_cast<off_t>(m_length)) != 0)
        m_failed = true;
    return !m_failed;
}
