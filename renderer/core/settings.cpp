#include "settings.h"

#include <cstdio>
#include <cstring>

#include "sjis.h"

namespace {

bool is_option(const char* arg, char lower)
{
    return arg[0] == '-' && (arg[1] == lower || arg[1] == lower - 'a' + 'A') && arg[2] == '\0';
}

bool is_scanf_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a value the way "%s" does (leading white space skipped, stops at the
// next). Returns the word's length, 0 when there is none, or -1 when it would
// not fit cap bytes with its terminator; dst is written only on success.
int read_word(const char* value, char* dst, std::size_t cap)
{
    while (is_scanf_space(*value))
        ++value;
    std::size_t len = 0;
    while (value[len] != '\0' && !is_scanf_space(value[len]))
        ++len;
    if (len == 0)
        return 0;
    if (len >= cap)
        return -1;
    std::memcpy(dst, value, len);
    dst[len] = '\0';
    return static_cast<int>(len);
}

using Decoder = int (*)(const char*, std::uint16_t*);

// The value replaces the title whole; what cannot be decoded empties it.
void read_title(RenderSettings& s, const char* value, Decoder decode)
{
    char bytes[TITLE_CAPACITY] = {};
    s.title[0] = 0;
    if (read_word(value, bytes, sizeof bytes) < 0)
        return;
    if (!decode(bytes, s.title))
        s.title[0] = 0;
}

}  // namespace

void parse_command_line(RenderSettings& s, int argc, const char* const* argv)
{
    s.width = 640;
    s.height = 480;
    s.margin_x = 5;
    s.margin_y = 5;
    std::strcpy(s.output_path, "a.avi");
    static const std::uint16_t sample[] = {'S', 'A', 'M', 'P', 'L', 'E', 0};
    std::memcpy(s.title, sample, sizeof sample);

    // One pass tests every option in turn against the argument as it then stands,
    // so a value that looks like a later option is taken as that option too.
    for (int i = 1; i < argc; ++i) {
        if (is_option(argv[i], 's') && i + 1 < argc) {
            std::sscanf(argv[++i], "%dx%d", &s.width, &s.height);
        }
        if (is_option(argv[i], 'x') && i + 1 < argc) {
            std::sscanf(argv[++i], "%d", &s.margin_x);
        }
        if (is_option(argv[i], 'y') && i + 1 < argc) {
            std::sscanf(argv[++i], "%d", &s.margin_y);
        }
        if (is_option(argv[i], 'o') && i + 1 < argc) {
            if (read_word(argv[++i], s.output_path, sizeof s.output_path) < 0)
                s.output_path[0] = '\0';
        }
        if (is_option(argv[i], 'm') && i + 1 < argc) {
            read_title(s, argv[++i], sjis_to_ucs2);
        }
        if (is_option(argv[i], 'u') && i + 1 < argc) {
            read_title(s, argv[++i], utf8_to_ucs2);
        }
    }

    // 64-bit product: a huge margin percentage must not overflow.
    s.margin_x = static_cast<std::int32_t>(static_cast<std::int64_t>(s.width) * s.margin_x / 100);
    s.margin_y = static_cast<std::int32_t>(static_cast<std::int64_t>(s.height) * s.margin_y / 100);
}

int title_length(const std::uint16_t* title)
{
    int n = 0;
    while (n < TITLE_CAPACITY && title[n] != 0)
        ++n;
    return n;
}
