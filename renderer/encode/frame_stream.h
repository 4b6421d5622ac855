// What the renderer and its encoder program (kavroenc) agree on.
//
//   kavroenc FORMAT WIDTH HEIGHT FRAMES
//
// reads the palette and FRAMES frame records from standard input and writes
// the movie in FORMAT (an encoded format's name in output_formats.h) to
// standard output. First the palette, 0xRRGGBB each:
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

#include <cstdint>

#include "contract.h"  // the program's name and exit codes

constexpr std::uint8_t FRAME_BLACK = 0;
constexpr std::uint8_t FRAME_PICTURE = 1;

// Seconds the encoder may go without taking a frame or, after the last one,
// without ending, when the output is a regular file; a pipe or a device waits
// for its reader as the AVI does.
constexpr int ENCODER_STALL_SECONDS = 120;
