// The movie's own streams, the same whatever file carries them: the frame
// rate, the sound's rate and sample size (mono) and the frames' pixels. The
// AVI writer, the encoder, the frame records and the clip reader all read
// them from here.
#pragma once

#include <cstdint>

#include "contract.h"
#include "frame_image.h"

struct MovieStreams {
    std::uint32_t frames_per_second;
    std::uint32_t sample_rate;   // Hz
    std::uint32_t sample_bytes;  // a mono sample
    PixelFormat pixels;

    constexpr std::uint32_t frame_samples() const { return sample_rate / frames_per_second; }
    constexpr std::uint32_t frame_audio_bytes() const { return frame_samples() * sample_bytes; }
    constexpr std::uint32_t bits_per_sample() const { return sample_bytes * 8; }
};

inline constexpr MovieStreams TITLE_MOVIE{FRAMES_PER_SECOND, 11025, 2, PALETTE_8};
