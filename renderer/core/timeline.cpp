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

TitleTimeline::TitleTimeline(const RenderSettings& settings, const std::uint8_t* soundtrack, Font& font)
    : m_settings(settings), m_soundtrack(soundtrack), m_font(font), m_length(title_length(settings.title)),
      m_frames(frame_count(m_length)), m_stride(frame_stride(static_cast<std::uint32_t>(settings.width)))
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
FramePicture TitleTimeline::draw(const std::uint16_t* text)
{
    const auto& s = m_settings;
    m_image.reset();  // one image at a time
    m_image = render_text_frame(m_font, s.width, s.height, s.margin_x, s.margin_y, text);
    if (m_image == nullptr)
        return {};
    const std::uint8_t* pixels = frame_pixels(m_image);
    const auto black = [&](std::uint32_t row) {
        const std::uint8_t* p = pixels + row * m_stride;
        return p[0] == 0 && std::memcmp(p, p + 1, m_stride - 1) == 0;
    };
    std::uint32_t begin = 0;
    std::uint32_t end = static_cast<std::uint32_t>(s.height);
    while (begin < end && black(begin))
        ++begin;
    while (end > begin && black(end - 1))
        --end;
    return {true, pixels, begin, end};
}

// Keeps the runs of the character drawn for title[k] when the title types it
// again and they fit the budget.
void TitleTimeline::keep(int k, const FramePicture& drawn)
{
    Kept kept;
    kept.code = m_settings.title[k];
    for (int j = k + 1; j < m_length; ++j)
        if (m_settings.title[j] == kept.code)
            kept.last_use = j;
    if (kept.last_use == 0 || !drawn.made)
        return;
    kept.band_begin = drawn.band_begin;
    kept.band_end = drawn.band_end;
    kept.row_runs.reserve(drawn.band_end - drawn.band_begin + 1);
    for (std::uint32_t r = drawn.band_begin; r < drawn.band_end; ++r) {
        kept.row_runs.push_back(static_cast<std::uint32_t>(kept.runs.size()));
        const std::uint8_t* row = drawn.pixels + r * m_stride;
        const std::uint8_t* end = row + m_stride;
        for (const std::uint8_t* p = row; p < end;) {
            // Pixels are 0 or 1: a run starts at a 1 and ends at the next 0.
            const auto* first = static_cast<const std::uint8_t*>(std::memchr(p, 1, static_cast<std::size_t>(end - p)));
            if (first == nullptr)
                break;
            const auto* last = static_cast<const std::uint8_t*>(std::memchr(first, 0, static_cast<std::size_t>(end - first)));
            p = last != nullptr ? last : end;
            kept.runs.push_back(static_cast<std::uint32_t>(first - row));
            kept.runs.push_back(static_cast<std::uint32_t>(p - row));
        }
        if (m_kept_bytes + 4 * (kept.runs.size() + kept.row_runs.size()) > KEPT_RUNS_BUDGET)
            return;
    }
    kept.row_runs.push_back(static_cast<std::uint32_t>(kept.runs.size()));
    m_kept_bytes += 4 * (kept.runs.size() + kept.row_runs.size());
    m_kept.push_back(std::move(kept));
}

// A kept character's frame, painted over the last one painted.
FramePicture TitleTimeline::paint(const Kept& kept)
{
    if (m_painted == nullptr) {
        m_painted = new_block(m_stride * static_cast<std::size_t>(m_settings.height));
        if (m_painted == nullptr)
            return {};
    }
    std::uint8_t* pixels = m_painted.get();
    std::memset(pixels + m_painted_begin * m_stride, 0, (m_painted_end - m_painted_begin) * m_stride);
    for (std::uint32_t r = kept.band_begin; r < kept.band_end; ++r) {
        std::uint8_t* row = pixels + r * m_stride;
        const std::uint32_t at = r - kept.band_begin;
        for (std::uint32_t j = kept.row_runs[at]; j < kept.row_runs[at + 1]; j += 2)
            std::memset(row + kept.runs[j], 1, kept.runs[j + 1] - kept.runs[j]);
    }
    m_painted_begin = kept.band_begin;
    m_painted_end = kept.band_end;
    return {true, pixels, kept.band_begin, kept.band_end};
}

FramePicture TitleTimeline::character(int k)
{
    // Characters the title does not type again are let go.
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (it->last_use < k) {
            m_kept_bytes -= 4 * (it->runs.size() + it->row_runs.size());
            it = m_kept.erase(it);
        } else {
            ++it;
        }
    }
    const std::uint16_t code = m_settings.title[k];
    for (const Kept& kept : m_kept)
        if (kept.code == code) {
            const FramePicture painted = paint(kept);
            if (painted.made)
                return painted;
        }
    const std::uint16_t one[2] = {code, 0};
    const FramePicture drawn = draw(one);
    keep(k, drawn);
    return drawn;
}

FramePicture TitleTimeline::frame_image(int i)
{
    const FrameShows now = shows(i);
    FramePicture picture;
    picture.made = true;  // a black frame has no rows to read
    if (now.kind != FrameKind::blank) {
        if (!m_picture.made || !same_picture(now, m_shows)) {
            if (now.kind == FrameKind::one_character) {
                m_picture = character(now.character);
            } else {
                m_kept.clear();  // the typing is over
                m_kept_bytes = 0;
                m_painted.reset();
                m_picture = draw(m_settings.title);
            }
            m_shows = now;
        }
        picture = m_picture;
    }
    return picture;
}
