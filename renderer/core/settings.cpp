#include "settings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "contract.h"
#include "movie_format.h"
#include "sjis.h"

namespace {

bool is_option(const char* arg, char lower)
{
    return arg[0] == '-' && (arg[1] == lower || arg[1] == lower - 'a' + 'A') && arg[2] == '\0';
}

// The long options, whose names are words: in either case as well.
bool is_long_option(const char* arg, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (strcasecmp(arg, name) == 0)
            return true;
    return false;
}

bool is_scanf_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_blank(const char* value)
{
    while (is_scanf_space(*value))
        ++value;
    return *value == '\0';
}

// Reads a decimal number the way "%d" does (leading white space, a sign,
// digits), advancing p past it; false when there is none. A number beyond 32
// bits gives the nearest 32-bit value rather than wrapping into another.
bool read_number(const char*& p, std::int32_t& value)
{
    const char* q = p;
    while (is_scanf_space(*q))
        ++q;
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+')
        ++q;
    if (*q < '0' || *q > '9')
        return false;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
    std::int64_t n = 0;
    for (; *q >= '0' && *q <= '9'; ++q)
        n = std::min<std::int64_t>(n * 10 + (*q - '0'), limit);
    value = static_cast<std::int32_t>(negative ? -n : n);
    p = q;
    return true;
}

// "%dx%d": a partial value sets what could be read.
void read_size(const char* value, std::int32_t& width, std::int32_t& height)
{
    if (!read_number(value, width) || *value != 'x')
        return;
    ++value;
    read_number(value, height);
}

void read_percent(const char* value, std::int32_t& percent)
{
    read_number(value, percent);
}

// A whole number and nothing else, white space around it allowed; 0, which
// no format takes, for anything else.
std::int32_t read_whole_number(const char* value)
{
    std::int32_t n = 0;
    if (!read_number(value, n) || !is_blank(value))
        return 0;
    return n;
}

// The value whole, spaces included. Returns its length, 0 when it is empty or
// only white space, or -1 when it would not fit cap bytes with its
// terminator; dst is written only on success.
int read_value(const char* value, char* dst, std::size_t cap)
{
    if (is_blank(value))
        return 0;
    const std::size_t len = std::strlen(value);
    if (len >= cap)
        return -1;
    std::memcpy(dst, value, len + 1);
    return static_cast<int>(len);
}

std::int32_t percent_of(std::int32_t size, std::int32_t percent)
{
    const std::int64_t pixels = static_cast<std::int64_t>(size) * percent / 100;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(pixels, INT32_MIN, INT32_MAX));
}

using Decoder = int (*)(const char*, std::uint16_t*);

// The value replaces the title whole; what cannot be decoded empties it.
void read_title(RenderSettings& s, const char* value, Decoder decode)
{
    char bytes[TITLE_CAPACITY] = {};
    s.title[0] = 0;
    if (read_value(value, bytes, sizeof bytes) <= 0)
        return;
    if (!decode(bytes, s.title) || title_is_blank(s.title))
        s.title[0] = 0;
}

}  // namespace

Request parse_command_line(RenderSettings& s, int argc, const char* const* argv)
{
    s.width = 640;
    s.height = 480;
    s.margin_x = 5;
    s.margin_y = 5;
    std::strcpy(s.output_path, "a.avi");
    static const std::uint16_t sample[] = {'S', 'A', 'M', 'P', 'L', 'E', 0};
    std::memcpy(s.title, sample, sizeof sample);
    s.format = &DEFAULT_OUTPUT_FORMAT;
    s.colours = DEFAULT_COLOURS;
    s.font_named = false;
    s.font[0] = '\0';
    s.frames_per_second = static_cast<std::int32_t>(TITLE_MOVIE.frames_per_second);

    // One pass tests every option in turn against the argument as it then stands,
    // so a value that looks like a later option is taken as that option too.
    // "-u" came later and takes no value as an option: "-m -u" is the title "-u".
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            return Request::help;
        if (std::strcmp(argv[i], "--version") == 0)
            return Request::version;
        const int option_at = i;
        if (is_option(argv[i], 's') && i + 1 < argc) {
            read_size(argv[++i], s.width, s.height);
        }
        if (is_option(argv[i], 'x') && i + 1 < argc) {
            read_percent(argv[++i], s.margin_x);
        }
        if (is_option(argv[i], 'y') && i + 1 < argc) {
            read_percent(argv[++i], s.margin_y);
        }
        if (is_option(argv[i], 'o') && i + 1 < argc) {
            if (read_value(argv[++i], s.output_path, sizeof s.output_path) < 0)
                s.output_path[0] = '\0';
        }
        if (is_option(argv[i], 'm') && i + 1 < argc) {
            read_title(s, argv[++i], sjis_to_ucs2);
        }
        if (i == option_at && is_option(argv[i], 'u') && i + 1 < argc) {
            read_title(s, argv[++i], utf8_to_ucs2);
        }
        // Like "-u", a later option: it takes no other option's value.
        if (i == option_at && is_option(argv[i], 'f') && i + 1 < argc) {
            s.format = output_format_named(argv[++i]);  // either case
        }
        // The looks: later options too.
        if (i == option_at && is_long_option(argv[i], {RENDERER_TEXT_COLOUR, "--text-color"}) && i + 1 < argc) {
            s.colours.text = colour_named(argv[++i]);
        }
        if (i == option_at && is_long_option(argv[i], {RENDERER_BACKGROUND}) && i + 1 < argc) {
            s.colours.background = background_named(argv[++i]);
        }
        if (i == option_at && is_long_option(argv[i], {RENDERER_FONT}) && i + 1 < argc) {
            s.font_named = true;
            if (read_value(argv[++i], s.font, sizeof s.font) <= 0)
                s.font[0] = '\0';
        }
        // Which rates the format takes is judged when the output is opened.
        if (i == option_at && is_long_option(argv[i], {RENDERER_FRAME_RATE}) && i + 1 < argc) {
            s.frames_per_second = read_whole_number(argv[++i]);
        }
    }

    s.margin_x = percent_of(s.width, s.margin_x);
    s.margin_y = percent_of(s.height, s.margin_y);
    return Request::movie;
}

int title_length(const std::uint16_t* title)
{
    int n = 0;
    while (n < TITLE_CAPACITY && title[n] != 0)
        ++n;
    return n;
}

bool title_is_blank(const std::uint16_t* title)
{
    for (int i = 0; i < TITLE_CAPACITY && title[i] != 0; ++i)
        if (!is_blank_character(title[i]))
            return false;
    return true;
}
