#include "timeline.h"

#include <cstring>

FrameShows frame_kind(int i, int n)
{
    if (i < LEAD_FRAMES || i >= n + LEAD_FRAMES + HOLD_FRAMES)
        return {FrameKind::blank, -1};
    if (i < n + LEAD_FRAMES)
        return {FrameKind::one_character, i - LEAD_FRAMES};
    return {FrameKind::whole_title, -1};
}

void compose_soundtrack(std::uint8_t* soundtrack, int frames, int n, const std::uint8_t* short_clip,
                        const std::uint8_t* long_clip)
{
    for (int i = LEAD_FRAMES; i < n + LEAD_FRAMES; ++i)
        std::memcpy(soundtrack + static_cast<std::size_t>(i) * FRAME_AUDIO_BYTES, short_clip, SHORT_CLIP_BYTES);
    // The long clip ends where the closing black begins: sample F * 2205 - 55125.
    const std::size_t long_start = 2 * (static_cast<std::size_t>(frames) * 2205 - 55125);
    std::memcpy(soundtrack + long_start, long_clip, LONG_CLIP_BYTES);
}

TitleTimeline::TitleTimeline(const RenderSettings& settings, const std::uint8_t* soundtrack, Font& font)
    : m_settings(settings), m_soundtrack(soundtrack), m_font(font), m_length(title_length(settings.title)),
      m_frames(frame_count(m_length))
{
}

const std::uint8_t* TitleTimeline::frame_image(int i)
{
    FrameShows shows = frame_kind(i, m_length);
    // A one-character title held whole is the same picture as its typing frame.
    if (shows.kind == FrameKind::whole_title && m_length == 1)
        shows = {FrameKind::one_character, 0};

    const auto& s = m_settings;
    const bool same = m_image != nullptr && shows.kind == m_shows.kind &&
                      (shows.kind != FrameKind::one_character ||
                       s.title[shows.character] == s.title[m_shows.character]);
    if (same)
        return m_image.get();

    m_image.reset();  // one image at a time
    switch (shows.kind) {
    case FrameKind::blank:
        m_image = new_frame_image(s.width, s.height);
        break;
    case FrameKind::one_character: {
        const std::uint16_t one[2] = {s.title[shows.character], 0};
        m_image = render_text_frame(m_font, s.width, s.height, s.margin_x, s.margin_y, one);
        break;
    }
    case FrameKind::whole_title:
        m_image = render_text_frame(m_font, s.width, s.height, s.margin_x, s.margin_y, s.title);
        break;
    }
    m_shows = shows;
    return m_image.get();
}
