// What the renderer and its encoder program (kavroenc) agree on.
//
//   kavroenc FORMAT WIDTH HEIGHT FRAMES
//
// reads FRAMES frame records from standard input and writes the movie in
// FORMAT ("mp4" or "webm") to standard output. Each record:
//
//   u8   kind          FRAME_BLACK or FRAME_PICTURE
//   u8   sound[AVI_FRAME_AUDIO_BYTES]   16-bit mono PCM at AVI_SAMPLE_RATE
//   for FRAME_PICTURE only:
//   u32le band_begin   rows as the AVI stores them, bottom row first;
//   u32le band_end     rows outside [band_begin, band_end) are black
//   u8   rows[band_end - band_begin][WIDTH]   palette indices, odd is white
#pragma once

#include <cstdint>

constexpr char ENCODER_PROGRAM[] = "kavroenc";

constexpr std::uint8_t FRAME_BLACK = 0;
constexpr std::uint8_t FRAME_PICTURE = 1;

// kavroenc's exit codes besides 0 (the movie is whole in standard output).
constexpr int ENCODER_CANNOT_OPEN = 2;  // a codec or the container could not be opened
constexpr int ENCODER_FAILED = 3;       // writing the movie failed, or its input was short or malformed
constexpr int ENCODER_NOT_STARTED = 127;  // the program could not be run

// Seconds the encoder may go without taking a frame or, after the last one,
// without ending, when the output is a regular file; a pipe or a device waits
// for its reader as the AVI does.
constexpr int ENCODER_STALL_SECONDS = 120;
