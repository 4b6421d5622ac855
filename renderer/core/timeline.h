// What each frame of the title movie shows and plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "avi_writer.h"
#include "contract.h"
#include "movie_format.h"
#include "settings.h"
#include "raster.h"
#include "typed_characters.h"

constexpr std::size_t SHORT_CLIP_BYTES = CLIP_INPUTS[0].frames * TITLE_MOVIE.frame_audio_bytes();
constexpr std::size_t LONG_CLIP_BYTES = CLIP_INPUTS[1].frames * TITLE_MOVIE.frame_audio_bytes();

inline int frame_count(int n) { return n + LEAD_FRAMES + HOLD_FRAMES + TAIL_FRAMES; }

enum class FrameKind { blank, one_character, whole_title };

struct FrameShows {
    FrameKind kind;
    int character;  // index into the title, for one_character frames
};

FrameShows frame_kind(int i, int n);

// The frame_audio_bytes() of sound under frame i of an n-character title: the
// short clip under each typed character, the long clip's part under the held
// title (it ends where the closing black begins), silence under the black.
// The clips are read in place: a soundtrack composed of them would cost its
// pages and the copies.
const std::uint8_t* frame_sound(int i, int n, const std::uint8_t* short_clip, const std::uint8_t* long_clip);

// The frame source for the movie writer. Black frames need no image; the
// frames that show one picture in a row share it, and one image serves every
// picture, so that at most one image exists at a time. The typed characters
// are drawn ahead, on a thread of their own, until the whole title is drawn.
class TitleTimeline {
public:
    TitleTimeline(const RenderSettings& settings, Font& font);

    // The clips the sound comes from, SHORT_CLIP_BYTES and LONG_CLIP_BYTES,
    // read until the last frame's sound is taken.
    void use_clips(const std::uint8_t* short_clip, const std::uint8_t* long_clip)
    {
        m_short_clip = short_clip;
        m_long_clip = long_clip;
    }

    // Valid until the next call; not made when the image cannot be made.
    FramePicture frame_image(int i);
    const std::uint8_t* frame_audio(int i) const { return frame_sound(i, m_length, m_short_clip, m_long_clip); }

private:
    FrameShows shows(int i) const;
    bool same_picture(const FrameShows& a, const FrameShows& b) const;
    bool blacken();
    FramePicture draw(const std::uint16_t* text);
    FramePicture character(int k);

    const RenderSettings& m_settings;
    const std::uint8_t* m_short_clip = nullptr;
    const std::uint8_t* m_long_clip = nullptr;
    Font& m_font;
    int m_length;
    TypedCharacters m_typed;
    FrameImage m_image;
    // The typed character m_image holds, if any.
    std::shared_ptr<const CharacterRuns> m_image_runs;
    FramePicture m_picture;                    // what the last frame showed
    FrameShows m_shows{FrameKind::blank, -1};  // and of what
};
