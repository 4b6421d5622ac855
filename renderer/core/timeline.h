// What each frame of the title movie shows and plays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block.h"
#include "settings.h"
#include "raster.h"

constexpr int FRAMES_PER_SECOND = 5;
constexpr int LEAD_FRAMES = 5;    // black before the typing
constexpr int HOLD_FRAMES = 20;   // whole title
constexpr int TAIL_FRAMES = 5;    // black after
constexpr std::size_t FRAME_AUDIO_BYTES = 4410;  // 2205 samples, 16-bit mono 11025 Hz
constexpr std::size_t SHORT_CLIP_BYTES = FRAME_AUDIO_BYTES;
constexpr std::size_t LONG_CLIP_BYTES = HOLD_FRAMES * FRAME_AUDIO_BYTES;

inline int frame_count(int n) { return n + LEAD_FRAMES + HOLD_FRAMES + TAIL_FRAMES; }

enum class FrameKind { blank, one_character, whole_title };

struct FrameShows {
    FrameKind kind;
    int character;  // index into the title, for one_character frames
};

FrameShows frame_kind(int i, int n);

// Fills a zeroed soundtrack of frame_count(n) * FRAME_AUDIO_BYTES bytes.
void compose_soundtrack(std::uint8_t* soundtrack, int frames, int n, const std::uint8_t* short_clip,
                        const std::uint8_t* long_clip);

// The frame source for the movie writer. Consecutive frames that show the same
// thing share one image, so at most one image exists at a time.
class TitleTimeline {
public:
    TitleTimeline(const RenderSettings& settings, const std::uint8_t* soundtrack, Font& font);

    int frames() const { return m_frames; }

    // Valid until the next call; null when the image cannot be made.
    const std::uint8_t* frame_image(int i);
    const std::uint8_t* frame_audio(int i) const { return m_soundtrack + static_cast<std::size_t>(i) * FRAME_AUDIO_BYTES; }

private:
    const RenderSettings& m_settings;
    const std::uint8_t* m_soundtrack;
    Font& m_font;
    int m_length;
    int m_frames;
    FrameImage m_image;
    FrameShows m_shows{FrameKind::blank, -1};
};
