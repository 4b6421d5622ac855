// Any sound file libsndfile reads, as the movie's sound: mono, 11025 Hz, 16-bit.
#pragma once

#include <cstddef>

#include "sound_clip.h"

constexpr int CLIP_RATE = 11025;

// The first byte_count bytes of the file's sound mixed down to mono and
// resampled to 11025 Hz, as 16-bit little-endian samples; what the file
// lacks is silence. Only as much of the file is decoded as those bytes need.
// None when libsndfile cannot read the file, or memory is short.
SoundClip decode_clip(const char* path, std::size_t byte_count);
