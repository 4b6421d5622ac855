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
    // The long clip lies under the held title and ends where the closing black begins.
    const std::size_t hold_start = static_cast<std::size_t>(frames - HOLD_FRAMES - TAIL_FRAMES);
    std::memcpy(soundtrack + hold_start * FRAME_AUDIO_BYTES, long_clip, LONG_CLIP_BYTES);
}

TitleTimeline::TitleTimeline(const RenderSettings& settings, const std::uint8_t* soundtrack)
    : m_settings(settings), m_soundtrack(soundtrack), m_length(title_length(settings.title)),
      m_frames(frame_count(m_length))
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

// The image of text, and the rows of it that are not black.
void TitleTimeline::draw(const std::uint16_t* text)
{
    const auto& s = m_settings;
    m_image.reset();  // one image at a time
    m_image = render_text_frame(s.width, s.height, s.margin_x, s.margin_y, text);
    m_band_begin = m_band_end = 0;
    if (m_image == nullptr)
        return;
    const std::size_t stride = frame_stride(static_cast<std::uint32_t>(s.width));
    const std::uint8_t* pixels = frame_pixels(m_image);
    const auto black = [&](std::uint32_t row) {
        const std::uint8_t* p = pixels + row * stride;
        return p[0] == 0 && std::memcmp(p, p + 1, stride - 1) == 0;
    };
    std::uint32_t begin = 0;
    std::uint32_t end = static_cast<std::uint32_t>(s.height);
    while (begin < end && black(begin))
        ++begin;
    while (end > begin && black(end - 1))
        --end;
    m_band_begin = begin;
    m_band_end = end;
}

FramePicture TitleTimeline::frame_image(int i)
{
    const FrameShows now = shows(i);
    FramePicture picture;
    picture.made = true;  // a black frame has no rows to read
    if (now.kind != FrameKind::blank) {
        if (m_image == nullptr || !same_picture(now, m_shows)) {
            if (now.kind == FrameKind::one_character) {
                const std::uint16_t one[2] = {m_settings.title[now.character], 0};
                draw(one);
            } else {
                draw(m_settings.title);
            }
            m_shows = now;
        }
        picture = {m_image != nullptr, frame_pixels(m_image), m_band_begin, m_band_end};
    }
    while (i + picture.same_frames < m_frames && same_picture(shows(i + picture.same_frames), now))
        ++picture.same_frames;
    return picture;
}
