// What the renderer and its encoder program (kavroenc) agree on.
//
//   kavroenc FORMAT WIDTH HEIGHT FRAMES [OPTION...]
//
// (the options as contract.h has them)
// reads the palette and FRAMES frame records from standard input, writes the
// movie in FORMAT (an encoded format's name in output_formats.h) to standard
// output and then, once every byte of it is written, the line
// "FRAMES BYTES\n" (the frames it encoded, the bytes it wrote) to its
// descriptor 3, before it exits 0. The renderer keeps the movie only when
// both are what it sent and what the output received. First the palette,
// 0xRRGGBB each:
//
//   u32le background   what even indices (and FRAME_BLACK) show
//   u32le text         what odd indices show
//
// then each record, in TITLE_MOVIE's streams (movie_format.h):
//
//   u8   kind          FRAME_BLACK or FRAME_PICTURE
//   u8   sound[frame_audio_bytes()]   mono little-endian PCM
//   for FRAME_PICTURE only:
//   u32le band_begin   rows as the AVI stores them, bottom row first;
//   u32le band_end     rows outside [band_begin, band_end) are background
//   u8   rows[band_end - band_begin][WIDTH]   palette indices, odd is text
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "contract.h"  // the program's name and exit codes

constexpr std::uint8_t FRAME_BLACK = 0;
constexpr std::uint8_t FRAME_PICTURE = 1;

// Seconds the encoder may go without taking frame data or, after the last,
// without ending, whatever the output; time a pipe's or a device's reader
// holds the movie back does not count, as the AVI waits for its reader too.
constexpr int ENCODER_STALL_SECONDS = 120;

// kavroenc's standard error carries nothing for the user: the renderer reads
// at most this much of it, only to tell why the program could not start.
constexpr std::size_t ENCODER_SAID_MAX = 4096;

// The renderer's line for an encoder that failed with exit code code (-1:
// ended by a signal or given up on), having said said on standard error. A
// program the loader could not map into memory is out of memory like one
// that found none later; a library the loader could not find, an encoder
// that is not there.
inline const char* encoder_failure_message(int code, const char* said)
{
    if (code == ENCODER_OUT_OF_MEMORY)
        return MSG_MEMORY;
    if (code == ENCODER_NOT_STARTED && std::strstr(said, "error while loading shared libraries") != nullptr) {
        for (const char* word : {"failed to map", "cannot map", "allocate", "memory"})
            if (std::strstr(said, word) != nullptr)
                return MSG_MEMORY;
        return MSG_ENCODER;
    }
    if (code == ENCODER_CANNOT_OPEN || code == ENCODER_NOT_STARTED)
        return MSG_ENCODER;
    return MSG_WRITE;
}

// The encoder's descriptor for its confirmation line.
constexpr int ENCODER_STATUS_FD = 3;

// The confirmation line, at most ENCODER_CONFIRMATION_BYTES with its newline.
constexpr std::size_t ENCODER_CONFIRMATION_BYTES = 32;
inline int format_confirmation(char (&line)[ENCODER_CONFIRMATION_BYTES], int frames, std::uint64_t bytes)
{
    return std::snprintf(line, sizeof line, "%d %" PRIu64 "\n", frames, bytes);
}

// Whether text (not terminated) is exactly one confirmation line.
inline bool read_confirmation(const char* text, std::size_t size, int& frames, std::uint64_t& bytes)
{
    char line[ENCODER_CONFIRMATION_BYTES + 1];
    if (size < 4 || size > ENCODER_CONFIRMATION_BYTES || text[size - 1] != '\n')
        return false;
    std::memcpy(line, text, size);
    line[size] = '\0';
    char again[ENCODER_CONFIRMATION_BYTES];
    return std::sscanf(line, "%d %" SCNu64, &frames, &bytes) == 2 && frames >= 0 &&
           format_confirmation(again, frames, bytes) == static_cast<int>(size) && std::strcmp(again, line) == 0;
}
