// The renderer's command line.
#pragma once

#include "blank_character.h"
#include "colours.h"
#include "output_formats.h"

#include <cstdint>

constexpr int PATH_CAPACITY = 1024;   // bytes, terminator included
constexpr int TITLE_CAPACITY = 1024;  // 16-bit units, terminator included

struct RenderSettings {
    std::int32_t width;
    std::int32_t height;
    std::int32_t margin_x;  // percent of the width while parsing, pixels after
    std::int32_t margin_y;  // percent of the height while parsing, pixels after
    char output_path[PATH_CAPACITY];
    std::uint16_t title[TITLE_CAPACITY];
    // The movie's format: the AVI unless asked otherwise; null (a name no
    // format has) is refused when the output is opened.
    const OutputFormat* format;
    // The background's and the text's colour; NO_COLOUR (a value that names
    // none) is refused when the output is opened.
    TitleColours colours;
    // "--font": a font file, or a family fontconfig knows; empty without
    // the option (the usual lookup) and empty again, with font_named, for a
    // value that is blank or too long (refused as a font not found).
    bool font_named;
    char font[PATH_CAPACITY];
    // "--frame-rate": the compressed movie's frames a second; TITLE_MOVIE's
    // without the option, 0 for a value that is not a whole number (refused,
    // as a rate the format does not take, when the output is opened).
    std::int32_t frames_per_second;
};

// What the command line asks for: a movie, or only the usage text or version.
enum class Request { movie, help, version };

// Options may come in any order and any number of times, the last one wins.
// A value too long for its field never overflows it: an over-long "-o" leaves
// an empty path (which cannot be created) and an over-long or malformed title
// leaves an empty title (which is refused), unless a later option replaces it;
// so does a title of blank characters only, whatever the blanks.
// Numbers beyond 32 bits count as the nearest 32-bit value. "--help" or
// "--version" where an option may stand asks for that instead of a movie.
Request parse_command_line(RenderSettings& settings, int argc, const char* const* argv);

// Code units up to the terminator.
int title_length(const std::uint16_t* title);


// Whether every unit of the title is blank; an empty title is blank too. A
// title that is refused as "no character that can be drawn".
bool title_is_blank(const std::uint16_t* title);
