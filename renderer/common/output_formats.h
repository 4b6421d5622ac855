// The files a movie can be written as, one value each: what "-f" and
// kavroenc call it, its file name's suffix, the save dialog's name for it and
// what it carries. Every list of formats in either program reads this table.
#pragma once

#include <cstddef>
#include <strings.h>

struct OutputFormat {
    const char* name;          // "-f"'s value (either case) and kavroenc's FORMAT
    const char* suffix;        // of a file name, without the dot
    const char* display_name;  // the save dialog's, as in "%1 files (*.%2)"
    bool encoded;              // made by kavroenc; else written by the renderer itself
    bool sound;                // carries the sound
    bool alpha;                // carries a transparent background
};

inline constexpr OutputFormat OUTPUT_FORMATS[] = {
    {"avi", "avi", "AVI", false, true, false},
    {"mp4", "mp4", "MP4", true, true, false},
    {"webm", "webm", "WebM", true, true, true},
    {"gif", "gif", "GIF", false, false, true},
    {"mov", "mov", "MOV", true, true, true},
};

// The renderer's own format, the default.
inline constexpr const OutputFormat& DEFAULT_OUTPUT_FORMAT = OUTPUT_FORMATS[0];
// The animated picture the renderer writes itself: the AVI's frames, no sound.
inline constexpr const OutputFormat& GIF_OUTPUT_FORMAT = OUTPUT_FORMATS[3];

// Whether a movie the renderer has written can become this without the
// renderer: the movie itself, or what "kavroenc --from-avi" converts it to
// (every other format, the GIF included). What the dialog's Save offers.
inline constexpr bool made_from_a_movie(const OutputFormat& f)
{
    return &f == &DEFAULT_OUTPUT_FORMAT || f.encoded || &f == &GIF_OUTPUT_FORMAT;
}

// Whether saving a movie the renderer has written as this runs
// "kavroenc --from-avi"; else the movie is copied as it is.
inline constexpr bool converted_from_a_movie(const OutputFormat& f)
{
    return made_from_a_movie(f) && &f != &DEFAULT_OUTPUT_FORMAT;
}

// The format named so, in either case; null when none is.
inline const OutputFormat* output_format_named(const char* name)
{
    for (const OutputFormat& f : OUTPUT_FORMATS)
        if (strcasecmp(name, f.name) == 0)
            return &f;
    return nullptr;
}

// The format whose file suffix this is, in either case; null when none is.
inline const OutputFormat* output_format_with_suffix(const char* suffix)
{
    for (const OutputFormat& f : OUTPUT_FORMATS)
        if (strcasecmp(suffix, f.suffix) == 0)
            return &f;
    return nullptr;
}
