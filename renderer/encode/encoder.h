// The compressed movie made from the renderer's frame records with FFmpeg's
// libraries: H.264 and AAC in MP4, VP9 and Opus in WebM, or QuickTime
// Animation and PCM in MOV.
#pragma once

#include "movie_format.h"
#include "output_formats.h"
#include <cstdint>

struct EncoderJob {
    const OutputFormat* format = nullptr;  // an encoded one
    int width = 0;
    int height = 0;
    int frames = 0;        // records, at TITLE_MOVIE's rate
    int progress_fd = -1;  // gets "DONE TOTAL" after each frame; negative: none
    // ENCODER_TRANSPARENT: the background pixels are left transparent.
    bool transparent = false;
    // ENCODER_FRAME_RATE: the movie's rate; each record's picture is held
    // for its share of frames.
    int frames_per_second = static_cast<int>(TITLE_MOVIE.frames_per_second);
};

// Reads the frame records from in and writes the movie into out: a regular
// file gets the finished movie in one piece (MP4 with its index first), a
// pipe or device gets it as it is made (MP4 in fragments). Returns 0 or one
// of frame_stream.h's exit codes.
int encode_movie(const EncoderJob& job, int in, int out);

// Points FFmpeg's log and standard error (where x264 prints for itself) away
// from the user, keeping only what they tell of memory; false when
// standard error could not be moved. Call before any library runs.
bool silence_libraries();

// code as the run's exit code: a failure during which memory ran short (as
// the libraries said, or an allocation of ours) is ENCODER_OUT_OF_MEMORY,
// unless the output itself failed.
int encoder_outcome(int code);
// The bytes of the movie written into out so far.
std::uint64_t movie_bytes_written();
