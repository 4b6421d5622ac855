// The title movie as an animated GIF89a: the AVI's frames in its two
// colours, each shown for a frame's time, looping for ever; no sound.
#pragma once

#include <cstdint>

#include "avi_writer.h"

class MovieFile;

// A frame's time in the GIF's unit, hundredths of a second.
constexpr std::uint16_t GIF_FRAME_DELAY = 100 / TITLE_MOVIE.frames_per_second;
static_assert(100 % TITLE_MOVIE.frames_per_second == 0, "a frame lasts whole hundredths of a second");

// The whole picture, front to back: a GIF frame for every movie frame, the
// first one whole, each later one only the rectangle where it differs from
// the one before (a single pixel when none does), drawn over it. frames from
// 0 to AVI_MAX_FRAMES; returns 0, or 1 when a write failed or frames is out
// of range (nothing written). The caller finishes the file.
int write_title_gif(MovieFile& file, int width, int height, int frames, const FramePictureSource& frame_picture,
                    const TitleColours& colours);
