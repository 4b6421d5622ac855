// The least any renderer can take for a movie: its bytes written to a fresh
// file with 1 MiB write() calls from a buffer that was touched first, so that
// neither page faults nor small writes count.
//   write_floor BYTES FILE         all N bytes
//   write_floor --map MOVIE        prints MOVIE's length, then each run of its
//                                  4 KiB pages that hold a byte other than zero
//                                  ("offset length", one a line)
//   write_floor --sparse MAP FILE  only those runs, the pages between skipped
//                                  with lseek, the file then given its length
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned long long PAGE = 4096;

struct Run {
    unsigned long long offset, length;
};

bool number(const char* text, unsigned long long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

int fail(const char* what)
{
    std::perror(what);
    return 1;
}

int map(const char* movie)
{
    std::FILE* in = std::fopen(movie, "rb");
    if (in == nullptr)
        return fail(movie);
    std::vector<Run> runs;
    unsigned long long at = 0;
    static unsigned char page[PAGE];
    for (std::size_t n; (n = std::fread(page, 1, sizeof page, in)) > 0; at += n) {
        bool zero = true;
        for (std::size_t k = 0; k < n && zero; ++k)
            zero = page[k] == 0;
        if (zero)
            continue;
        if (!runs.empty() && runs.back().offset + runs.back().length == at)
            runs.back().length += n;
        else
            runs.push_back({at, n});
    }
    std::fclose(in);
    std::printf("%llu\n", at);
    for (const Run& r : runs)
        std::printf("%llu %llu\n", r.offset, r.length);
    return 0;
}

bool write_all(int fd, const std::vector<char>& buffer, unsigned long long size)
{
    for (unsigned long long left = size; left > 0;) {
        const std::size_t n = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
        const ssize_t written = write(fd, buffer.data(), n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        left -= static_cast<unsigned long long>(written);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool sparse = argc == 4 && std::strcmp(argv[1], "--sparse") == 0;
    if (argc == 3 && std::strcmp(argv[1], "--map") == 0)
        return map(argv[2]);
    unsigned long long total = 0;
    std::vector<Run> runs;
    if (sparse) {
        std::FILE* in = std::fopen(argv[2], "r");
        if (in == nullptr)
            return fail(argv[2]);
        Run r{};
        if (std::fscanf(in, "%llu", &total) != 1) {
            std::fprintf(stderr, "write_floor: %s is no map\n", argv[2]);
            return 2;
        }
        while (std::fscanf(in, "%llu %llu", &r.offset, &r.length) == 2)
            runs.push_back(r);
        std::fclose(in);
    } else if (argc != 3 || !number(argv[1], total)) {
        std::fprintf(stderr, "usage: write_floor BYTES FILE | --map MOVIE | --sparse MAP FILE\n");
        return 2;
    } else {
        runs.push_back({0, total});
    }
    const char* path = argv[argc - 1];
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(path);
    std::vector<char> buffer(1 << 20, 1);  // filled, so every page is touched before the clock matters
    unsigned long long at = 0;
    for (const Run& r : runs) {
        if (r.offset > at && lseek(fd, static_cast<off_t>(r.offset - at), SEEK_CUR) < 0)
            return fail(path);
        if (!write_all(fd, buffer, r.length))
            return fail(path);
        at = r.offset + r.length;
    }
    if (at < total && ftruncate(fd, static_cast<off_t>(total)) != 0)
        return fail(path);
    if (close(fd) != 0)
        return fail(path);
    return 0;
}
