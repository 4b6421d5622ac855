#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "font_match.h"
#include "raster.h"

// LeakSanitizer's switches, present only in a sanitized build.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace kf {

namespace {

[[noreturn]] void die(const char* what)
{
    std::perror(what);
    std::abort();
}

// fontconfig's configuration lives for the whole process here, and
// fontconfig keeps some of it (the character sets its rules name) behind
// offsets rather than pointers, which a leak check run while it lives counts
// as leaked. It is loaded once, before any input, with the check looking
// away; every object made for an input is still checked.
void load_fontconfig()
{
    if (__lsan_disable != nullptr)
        __lsan_disable();
    prepare_font_matching();
    if (__lsan_enable != nullptr)
        __lsan_enable();
}

}  // namespace

Font& font_once()
{
    static const bool loaded = (load_fontconfig(), true);
    (void)loaded;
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
