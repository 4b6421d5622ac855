// What each frame of the title movie shows and plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "avi_writer.h"
#include "settings.h"
#include "raster.h"

constexpr int FRAMES_PER_SECOND = AVI_FRAMES_PER_SECOND;
constexpr int LEAD_FRAMES = 5;    // black before the typing
constexpr int HOLD_FRAMES = 20;   // whole title
constexpr int TAIL_FRAMES = 5;    // black after
constexpr std::size_t FRAME_AUDIO_BYTES = AVI_FRAME_AUDIO_BYTES;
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

// Characters the title types again are kept as runs of white pixels, at most
// this many bytes of them: drawing a glyph again costs more than painting them.
constexpr std::size_t KEPT_RUNS_BUDGET = 4u << 20;

// The frame source for the movie writer. Black frames need no image; the
// frames that show one picture in a row share one image, so that at most one
// image exists at a time (and one frame painted from kept runs).
class TitleTimeline {
public:
    TitleTimeline(const RenderSettings& settings, const std::uint8_t* soundtrack, Font& font);

    int frames() const { return m_frames; }

    // Valid until the next call; not made when the image cannot be made.
    FramePicture frame_image(int i);
    const std::uint8_t* frame_audio(int i) const { return m_soundtrack + static_cast<std::size_t>(i) * FRAME_AUDIO_BYTES; }

private:
    // A typed character's frame: for each row of its band, the white runs
    // [first, end) of columns, row_runs[r] to row_runs[r + 1] in runs.
    struct Kept {
        std::uint16_t code = 0;
        int last_use = 0;  // its last index in the title
        std::uint32_t band_begin = 0;
        std::uint32_t band_end = 0;
        std::vector<std::uint32_t> row_runs;
        std::vector<std::uint32_t> runs;
    };

    FrameShows shows(int i) const;
    bool same_picture(const FrameShows& a, const FrameShows& b) const;
    FramePicture draw(const std::uint16_t* text);
    FramePicture character(int k);
    void keep(int k, const FramePicture& drawn);
    FramePicture paint(const Kept& kept);

    const RenderSettings& m_settings;
    const std::uint8_t* m_soundtrack;
    Font& m_font;
    int m_length;
    int m_frames;
    std::size_t m_stride;
    FrameImage m_image;
    FramePicture m_picture;                    // what the last frame showed
    FrameShows m_shows{FrameKind::blank, -1};  // and of what
    std::vector<Kept> m_kept;
    std::size_t m_kept_bytes = 0;
    Block m_painted;  // a kept character's frame; rows [m_painted_begin, m_painted_end) may be white
    std::uint32_t m_painted_begin = 0;
    std::uint32_t m_painted_end = 0;
};
