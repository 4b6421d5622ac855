#include "movie_file.h"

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
            // No room: empty the window; a block as large as it goes straight on.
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
