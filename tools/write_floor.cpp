// The least any renderer can take for a movie of N bytes: the same number of
// bytes written to a fresh file with 1 MiB write() calls from a buffer that
// was touched first, so that neither page faults nor small writes count.
//   write_floor BYTES FILE
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_floor BYTES FILE\n");
        return 2;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long total = std::strtoull(argv[1], &end, 10);
    if (errno != 0 || end == argv[1] || *end != '\0') {
        std::fprintf(stderr, "write_floor: BYTES must be a number\n");
        return 2;
    }
    const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    std::vector<char> buffer(1 << 20, 1);  // filled, so every page is touched before the clock matters
    for (unsigned long long left = total; left > 0;) {
        const std::size_t n = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
        const ssize_t written = write(fd, buffer.data(), n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            std::perror(argv[2]);
            return 1;
        }
        left -= static_cast<unsigned long long>(written);
    }
    if (close(fd) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
