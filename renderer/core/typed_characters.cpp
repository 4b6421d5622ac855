#include "typed_characters.h"

#include <algorithm>
#include <new>

TypedCharacters::TypedCharacters(const RenderSettings& settings, Font& font, int length)
    : m_settings(settings), m_font(font), m_length(length)
{
}

std::shared_ptr<const CharacterRuns> TypedCharacters::take(int k)
{
    if (k < m_taken || k >= m_length)
        return nullptr;
    m_taken = k + 1;
    const std::uint16_t code = m_settings.title[k];
    // Characters the title does not type again are let go.
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (it->second.last_use < k) {
            m_kept_bytes -= it->second.runs->bytes();
            it = m_kept.erase(it);
        } else {
            ++it;
        }
    }
    const auto kept = m_kept.find(code);
    if (kept != m_kept.end())
        return kept->second.runs;

    try {
        auto drawn = std::make_shared<CharacterRuns>();
        if (!draw_character_runs(m_font, m_settings.width, m_settings.height, m_settings.margin_x, m_settings.margin_y,
                                 code, drawn->runs))
            return nullptr;
        if (!drawn->runs.empty()) {
            const auto rows = std::minmax_element(drawn->runs.begin(), drawn->runs.end(),
                                                  [](const WhiteRun& a, const WhiteRun& b) { return a.row < b.row; });
            drawn->band_begin = rows.first->row;
            drawn->band_end = rows.second->row + 1;
        }
        int last_use = k;
        for (int j = k + 1; j < m_length; ++j)
            if (m_settings.title[j] == code)
                last_use = j;
        if (last_use > k && m_kept_bytes + drawn->bytes() <= KEPT_RUNS_BUDGET) {
            m_kept.emplace(code, Kept{drawn, last_use});
            m_kept_bytes += drawn->bytes();
        }
        return drawn;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
