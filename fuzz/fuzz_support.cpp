#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "raster.h"

namespace kf {

namespace {

[[noreturn]] void die(const char* what)
{
    std::perror(what);
    std::abort();
}

}  // namespace

Font& font_once()
{
    static FontHandle font = open_font(KAVRO_FUZZ_FONT);
    if (font == nullptr) {
        std::fprintf(stderr, "cannot open the font %s\n", KAVRO_FUZZ_FONT);
        std::abort();
    }
    return *font;
}

const char* bytes_as_file(const std::uint8_t* data, std::size_t size)
{
    static int fd = -1;
    static char name[64];
    if (fd < 0) {
        fd = memfd_create("kavro-fuzz", 0);
        if (fd < 0)
            die("memfd_create");
        std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    }
    if (ftruncate(fd, 0) != 0)
        die("ftruncate");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (put <= 0)
            die("pwrite");
        done += static_cast<std::size_t>(put);
    }
    return name;
}

}  // namespace kf
