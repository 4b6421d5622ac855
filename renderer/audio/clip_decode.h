// Any sound file libsndfile reads, as the movie's sound: mono 16-bit samples
// at TITLE_MOVIE's rate.
#pragma once

#include <cstddef>

#include <cstdint>

#include "movie_format.h"
#include "sound_clip.h"

constexpr int CLIP_RATE = static_cast<int>(TITLE_MOVIE.sample_rate);
static_assert(TITLE_MOVIE.sample_bytes == sizeof(std::int16_t), "the clips are made of 16-bit samples");

// What a sound clip may be: files beyond these are refused rather than
// converted (a hostile header can declare days of sound at any rate).
constexpr int MIN_CLIP_RATE = 1000;
constexpr int MAX_CLIP_RATE = 384000;
constexpr int MAX_CLIP_CHANNELS = 16;

// The first byte_count bytes of the file's sound mixed down to mono and
// resampled to CLIP_RATE, as 16-bit little-endian samples; what the file
// lacks is silence. Only as much of the file is decoded as those bytes need.
// None when libsndfile cannot read the file, the file is beyond the bounds
// above, or memory is short.
SoundClip decode_clip(const char* path, std::size_t byte_count);
// The same from a file already open (read from its start; left open).
SoundClip decode_clip(int fd, std::size_t byte_count);
