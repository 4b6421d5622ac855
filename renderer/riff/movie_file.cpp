#include "movie_file.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "block.h"

namespace {

// A 640 x 480 frame (300 KiB) is larger and goes straight to the file; the
// smaller frames collect here.
constexpr std::size_t WINDOW = 256 * 1024;

// File bytes [start, start + used) wait in window; all before start are written.
struct MovieFile {
    int fd = -1;
    Block window = new_block(WINDOW);
    std::uint64_t start = 0;
    std::size_t used = 0;
    std::uint64_t pos = 0;  // the stream's position
};

bool write_at(int fd, const char* data, std::size_t size, std::uint64_t at)
{
    while (size > 0) {
        const ssize_t n = pwrite(fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

// a[0, an) then b[0, bn), at file offset at, in as few calls as the kernel takes.
bool write_two_at(int fd, const std::uint8_t* a, std::size_t an, const char* b, std::size_t bn, std::uint64_t at)
{
    while (an + bn > 0) {
        iovec v[2] = {{const_cast<std::uint8_t*>(a), an}, {const_cast<char*>(b), bn}};
        const int skip = an == 0 ? 1 : 0;
        ssize_t n = pwritev(fd, v + skip, 2 - skip, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += static_cast<std::uint64_t>(n);
        const std::size_t from_a = std::min(static_cast<std::size_t>(n), an);
        a += from_a;
        an -= from_a;
        b += static_cast<std::size_t>(n) - from_a;
        bn -= static_cast<std::size_t>(n) - from_a;
    }
    return true;
}

// Appends data that overflows the window: the window and data go out in one
// call that ends on a page boundary of the file, and the rest (less than a
// page) starts the window again. The kernel copies whole pages then, which
// costs it a fifth less than writes that start and end inside a page.
bool write_through(MovieFile& f, const char* data, std::size_t size)
{
    const std::uint64_t end = f.pos + size;
    const std::uint64_t boundary = end / PAGE * PAGE;
    const std::size_t head = boundary > f.pos ? static_cast<std::size_t>(boundary - f.pos) : 0;
    if (!write_two_at(f.fd, f.window.get(), f.used, data, head, f.start))
        return false;
    f.start = f.pos + head;
    f.used = size - head;  // less than a page, or all of a write that fits
    std::memcpy(f.window.get(), data + head, f.used);
    f.pos = end;
    return true;
}

bool flush_window(MovieFile& f)
{
    if (!write_at(f.fd, reinterpret_cast<const char*>(f.window.get()), f.used, f.start))
        return false;
    f.start += f.used;
    f.used = 0;
    return true;
}

// fopencookie forbids a negative result: 0 is how a write fails.
ssize_t movie_write(void* cookie, const char* data, std::size_t size)
{
    MovieFile& f = *static_cast<MovieFile*>(cookie);
    const std::size_t asked = size;
    while (size > 0) {
        if (f.pos < f.start) {
            // Bytes already written, such as the RIFF size patched at the end.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, f.start - f.pos));
            if (!write_at(f.fd, data, n, f.pos))
                return 0;
            f.pos += n;
            data += n;
            size -= n;
            continue;
        }
        if (f.pos + size > f.start + WINDOW) {
            if (f.pos == f.start + f.used)  // the usual case: appending
                return write_through(f, data, size) ? static_cast<ssize_t>(asked) : 0;
            // No room after a seek: empty the window; a block as large as it goes straight on.
            if (!flush_window(f))
                return 0;
            if (f.pos < f.start)
                continue;
            f.start = f.pos;  // past the end after a seek there: a hole, which reads as zeros
            if (size >= WINDOW) {
                if (!write_at(f.fd, data, size, f.pos))
                    return 0;
                f.pos += size;
                f.start = f.pos;
                break;
            }
        }
        const std::size_t at = static_cast<std::size_t>(f.pos - f.start);
        if (at > f.used)  // past the end after a seek there: zeros between
            std::memset(f.window.get() + f.used, 0, at - f.used);
        std::memcpy(f.window.get() + at, data, size);
        f.used = std::max(f.used, at + size);
        f.pos += size;
        break;
    }
    return static_cast<ssize_t>(asked);
}

int movie_seek(void* cookie, off64_t* offset, int whence)
{
    MovieFile& f = *static_cast<MovieFile*>(cookie);
    std::int64_t base;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = static_cast<std::int64_t>(f.pos);
        break;
    case SEEK_END:
        base = static_cast<std::int64_t>(f.start + f.used);
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    if (*offset < -base) {
        errno = EINVAL;
        return -1;
    }
    f.pos = static_cast<std::uint64_t>(base + *offset);
    *offset = static_cast<off64_t>(f.pos);
    return 0;
}

int movie_close(void* cookie)
{
    const std::unique_ptr<MovieFile> f(static_cast<MovieFile*>(cookie));
    return flush_window(*f) ? 0 : -1;
}

}  // namespace

std::FILE* open_movie_file(int fd)
{
    std::unique_ptr<MovieFile> f(new (std::nothrow) MovieFile);
    if (f == nullptr || f->window == nullptr)
        return nullptr;
    f->fd = fd;
    std::FILE* file = fopencookie(f.get(), "w", {nullptr, movie_write, movie_seek, movie_close});
    if (file == nullptr)
        return nullptr;
    // The window is the buffer: a second one in stdio would only add copies.
    setvbuf(file, nullptr, _IONBF, 0);
    f.release();
    return file;
}
