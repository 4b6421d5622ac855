// The typing frames' pictures, as runs of white: painted into the frame image
// and cleared from it again, and kept for characters the title types again,
// since drawing a glyph again costs more than painting its runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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

// How much is kept of characters the title types again.
constexpr std::size_t KEPT_RUNS_BUDGET = 2u << 20;

// Draws title[k] when it is asked for, k rising.
class TypedCharacters {
public:
    TypedCharacters(const RenderSettings& settings, Font& font, int length);
    TypedCharacters(const TypedCharacters&) = delete;
    TypedCharacters& operator=(const TypedCharacters&) = delete;

    // title[k]'s frame, k more than last time. Null when memory ran short or
    // k did not rise.
    std::shared_ptr<const CharacterRuns> take(int k);

private:
    struct Kept {
        std::shared_ptr<const CharacterRuns> runs;
        int last_use = 0;  // its last index in the title
    };

    const RenderSettings& m_settings;
    Font& m_font;
    int m_length;
    int m_taken = 0;  // title[0, m_taken) are taken or passed over
    std::map<std::uint16_t, Kept> m_kept;
    std::size_t m_kept_bytes = 0;
};
