// Where the timeline's frames go: the AVI writer, or an encoder of a
// compressed format. Each sink takes the whole movie front to back, one
// frame's picture and sound at a time, and finishes it.
#pragma once

#include <memory>

#include "avi_writer.h"

class MovieSink {
public:
    virtual ~MovieSink() = default;

    // The whole movie of frames frames (each frame's picture and sound are
    // asked for once, in order). nullptr when it is whole in the output, else
    // the line to print; the caller then discards the output.
    virtual const char* write(int width, int height, int frames, const FramePictureSource& frame_picture,
                              const FrameAudioSource& frame_audio) = 0;
};

// The AVI, written into fd as it stands; nullptr when its buffer could not be had.
std::unique_ptr<MovieSink> make_avi_sink(int fd, const TitleColours& colours = DEFAULT_COLOURS);

// The animated GIF of the same frames (gif_writer.h), the same way.
std::unique_ptr<MovieSink> make_gif_sink(int fd, const TitleColours& colours = DEFAULT_COLOURS);
