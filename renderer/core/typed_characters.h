// The typing frames' pictures, drawn ahead on a thread of their own: FreeType
// rasterising a large glyph costs as much as writing several frames, and a
// second core can do it while the movie is written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "raster.h"
#include "settings.h"

// One typed character's frame: its white runs, and the rows [band_begin,
// band_end) that hold them.
struct CharacterRuns {
    std::vector<WhiteRun> runs;
    std::uint32_t band_begin = 0;
    std::uint32_t band_end = 0;

    std::size_t bytes() const { return sizeof(CharacterRuns) + runs.capacity() * sizeof(WhiteRun); }
};

// How far the drawing may run ahead of the movie, and how much it keeps of
// characters the title types again: drawing a glyph again costs more than
// painting its runs.
constexpr std::size_t RUNS_AHEAD_BUDGET = 2u << 20;
constexpr std::size_t KEPT_RUNS_BUDGET = 2u << 20;

// Draws title[0], title[1], ... in order. The font is the drawing thread's
// until finish() returns; without a thread, each is drawn when taken.
class TypedCharacters {
public:
    TypedCharacters(const RenderSettings& settings, Font& font, int length,
                    std::size_t ahead_budget = RUNS_AHEAD_BUDGET);
    ~TypedCharacters();
    TypedCharacters(const TypedCharacters&) = delete;
    TypedCharacters& operator=(const TypedCharacters&) = delete;

    // title[k]'s frame, k more than last time; waits for it if need be.
    // Null when memory ran short.
    std::shared_ptr<const CharacterRuns> take(int k);

    // Stops the drawing (if it is still going) and hands the font back.
    void finish();

private:
    struct Kept {
        std::shared_ptr<const CharacterRuns> runs;
        int last_use = 0;  // its last index in the title
    };

    void draw_all();
    std::shared_ptr<const CharacterRuns> draw(int k);

    const RenderSettings& m_settings;
    Font& m_font;
    int m_length;
    std::size_t m_ahead_budget;

    // The drawing's own.
    std::map<std::uint16_t, Kept> m_kept;
    std::size_t m_kept_bytes = 0;

    // Shared with the drawing thread, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<const CharacterRuns>> m_ready;  // drawn, not yet taken
    int m_drawn = 0;                                            // title[0, m_drawn) are drawn
    int m_taken = 0;                                            // and [0, m_taken) taken or passed
    std::size_t m_ahead_bytes = 0;
    bool m_stop = false;

    std::thread m_thread;  // not joinable: no thread, drawn when taken
};
