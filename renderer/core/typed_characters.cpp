#include "typed_characters.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <new>
#include <system_error>

TypedCharacters::TypedCharacters(const RenderSettings& settings, Font& font, int length, std::size_t ahead_budget)
    : m_settings(settings), m_font(font), m_length(length), m_ahead_budget(ahead_budget), m_ready(static_cast<std::size_t>(std::max(length, 0)))
{
    // Starting a thread costs about what drawing a character does: a title
    // of one character, however often typed, is drawn on demand.
    const auto first = m_settings.title[0];
    if (std::all_of(m_settings.title, m_settings.title + std::max(length, 0), [&](std::uint16_t c) { return c == first; }))
        return;
    try {
        m_thread = std::thread(&TypedCharacters::draw_all, this);
    } catch (const std::system_error&) {
        // No thread to be had: each frame is drawn when it is taken.
        return;
    }
    // Linux starts a thread on its creator's core and may leave it there for
    // milliseconds, the creator waiting, while another core is idle: the
    // drawing goes to the other cores (advice; nothing changes where it fails).
    cpu_set_t cores;
    const int here = sched_getcpu();
    if (here >= 0 && here < CPU_SETSIZE && pthread_getaffinity_np(m_thread.native_handle(), sizeof cores, &cores) == 0 &&
        CPU_ISSET(here, &cores) && CPU_COUNT(&cores) > 1) {
        CPU_CLR(here, &cores);
        pthread_setaffinity_np(m_thread.native_handle(), sizeof cores, &cores);
    }
}

TypedCharacters::~TypedCharacters() { finish(); }

void TypedCharacters::finish()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void TypedCharacters::draw_all()
{
    pthread_setname_np(pthread_self(), "kavroavi2-draw");  // for ps, top and perf
    for (int k = 0; k < m_length; ++k) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || m_ahead_bytes <= m_ahead_budget; });
            if (m_stop)
                return;
        }
        std::shared_ptr<const CharacterRuns> runs = draw(k);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_ahead_bytes += runs != nullptr ? runs->bytes() : 0;
            m_ready[static_cast<std::size_t>(k)] = std::move(runs);
            m_drawn = k + 1;
        }
        m_changed.notify_all();
    }
}

std::shared_ptr<const CharacterRuns> TypedCharacters::take(int k)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (k < m_taken || k >= m_length)
        return nullptr;
    // Frames that repeat the one before are not taken: what was drawn for
    // them goes first, or it could hold the room that k needs.
    const auto pass_before = [&](int end) {
        for (; m_taken < std::min(end, m_drawn); ++m_taken) {
            std::shared_ptr<const CharacterRuns>& ready = m_ready[static_cast<std::size_t>(m_taken)];
            if (ready != nullptr)
                m_ahead_bytes -= ready->bytes();
            ready.reset();
        }
    };
    // Each round may find more of them drawn, holding the room again.
    for (pass_before(k); m_thread.joinable() && m_drawn <= k && !m_stop; pass_before(k)) {
        m_changed.notify_all();
        m_changed.wait(lock);
    }
    m_taken = k + 1;
    if (m_drawn > k) {
        std::shared_ptr<const CharacterRuns> runs = std::move(m_ready[static_cast<std::size_t>(k)]);
        if (runs != nullptr)
            m_ahead_bytes -= runs->bytes();
        lock.unlock();
        m_changed.notify_all();
        return runs;
    }
    lock.unlock();
    return draw(k);  // no thread, or none any more
}

std::shared_ptr<const CharacterRuns> TypedCharacters::draw(int k)
{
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
