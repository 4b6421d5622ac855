// The movie's own streams, the same whatever file carries them: the frame
// rate, the sound's rate and sample size (mono) and the frames' pixels. The
// AVI writer, the encoder, the frame records and the clip reader all read
// them from here.
#pragma once

#include <cstdint>

#include "contract.h"
#include "frame_image.h"
#include "output_formats.h"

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

// The frame rates a compressed movie may have: the movie's own, and those
// sites and editors ask for. Each is a whole multiple of the movie's own, so
// that every picture is held for a whole number of frames and the typing
// keeps its timing to the frame.
inline constexpr int ENCODED_FRAME_RATES[] = {FRAMES_PER_SECOND, 25, 30, 50, 60};

// Whether the format is made at this rate: the encoded ones at any of
// ENCODED_FRAME_RATES, the renderer's own only at the movie's.
inline constexpr bool takes_frame_rate(const OutputFormat& format, int frames_per_second)
{
    if (!format.encoded)
        return frames_per_second == FRAMES_PER_SECOND;
    for (int rate : ENCODED_FRAME_RATES)
        if (rate == frames_per_second)
            return true;
    return false;
}

static_assert([] {
    for (int rate : ENCODED_FRAME_RATES)
        if (rate % FRAMES_PER_SECOND != 0)
            return false;
    return true;
}(), "every picture is held for whole frames");
