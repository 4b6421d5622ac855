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

const std::uint8_t* frame_sound(int i, int n, const std::uint8_t* short_clip, const std::uint8_t* long_clip)
{
    static const std::uint8_t silence[TITLE_MOVIE.frame_audio_bytes()] = {};
    switch (frame_kind(i, n).kind) {
    case FrameKind::one_character:
        return short_clip;
    case FrameKind::whole_title:
        return long_clip + static_cast<std::size_t>(i - n - LEAD_FRAMES) * sizeof silence;
    case FrameKind::blank:
        break;
    }
    return silence;
}

TitleTimeline::TitleTimeline(const RenderSettings& settings, Font& font)
    : m_settings(settings), m_font(font), m_length(title_length(settings.title)),
      m_typed(settings, font, m_length)
{
}

FrameShows TitleTimeline::shows(int i) const
{
    const FrameShows s = frame_kind(i, m_length);
    // A one-character title held whole is the same picture as its typing frame.
    if (s.kind == FrameKind::whole_title && m_length == 1)
        return {FrameKind::one_character, 0};
    return s;
}

bool TitleTimeline::same_picture(const FrameShows& a, const FrameShows& b) const
{
    return a.kind == b.kind &&
           (a.kind != FrameKind::one_character || m_settings.title[a.character] == m_settings.title[b.character]);
}

// Makes the image all black again, clearing only what the last typed
// character made white; a fresh image would cost its pages again. The whole
// title is the last picture drawn, so nothing clears after it. False without
// an image.
bool TitleTimeline::blacken()
{
    if (!m_image) {
        m_image = new_frame_image(m_settings.width, m_settings.height, TITLE_MOVIE.pixels);
        return static_cast<bool>(m_image);
    }
    if (m_image_runs != nullptr) {
        paint_runs(m_image, m_image_runs->runs, false);
        m_image_runs.reset();
    }
    return true;
}

// The image of text, and the rows of it that are not black.
FramePicture TitleTimeline::draw(const std::uint16_t* text)
{
    m_typed.finish();  // the font is ours again
    if (!blacken() || !draw_text_frame(m_font, m_image, m_settings.margin_x, m_settings.margin_y, text, m_length))
        return {};
    const std::uint8_t* pixels = m_image.pixels.get();
    const std::size_t stride = m_image.stride;
    const auto black = [&](std::uint32_t row) {
        const std::uint8_t* p = pixels + row * stride;
        return p[0] == 0 && std::memcmp(p, p + 1, stride - 1) == 0;
    };
    std::uint32_t begin = 0;
    std::uint32_t end = static_cast<std::uint32_t>(m_settings.height);
    while (begin < end && black(begin))
        ++begin;
    while (end > begin && black(end - 1))
        --end;
    return {true, pixels, begin, end};
}

// title[k]'s frame, painted from the runs drawn ahead.
FramePicture TitleTimeline::character(int k)
{
    std::shared_ptr<const CharacterRuns> runs = m_typed.take(k);
    if (runs == nullptr || !blacken())
        return {};
    paint_runs(m_image, runs->runs);
    m_image_runs = std::move(runs);
    return {true, m_image.pixels.get(), m_image_runs->band_begin, m_image_runs->band_end};
}

FramePicture TitleTimeline::frame_image(int i)
{
    const FrameShows now = shows(i);
    FramePicture picture;
    picture.made = true;  // a black frame has no rows to read
    if (now.kind != FrameKind::blank) {
        if (!m_picture.made || !same_picture(now, m_shows)) {
            m_picture = now.kind == FrameKind::one_character ? character(now.character) : draw(m_settings.title);
            m_shows = now;
        }
        picture = m_picture;
    }
    return picture;
}
