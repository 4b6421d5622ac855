#include "layout.h"

#include <algorithm>

namespace {

// FreeType renders at most 0x7FFF pixels a side and codes below 0x100 are set
// twice as wide, so no cell is larger; only negative margins get near it.
constexpr std::int64_t MAX_CELL = 0x3FFF;

}  // namespace

TextLayout layout_text(int width, int height, int margin_x, int margin_y, int n)
{
    // 64-bit: margins come from the command line unchecked.
    const std::int64_t free_w = static_cast<std::int64_t>(width) - 2 * static_cast<std::int64_t>(margin_x);
    const std::int64_t free_h = static_cast<std::int64_t>(height) - 2 * static_cast<std::int64_t>(margin_y);
    const std::int64_t e = std::min({free_w / n, free_h / n, MAX_CELL});
    TextLayout l{};
    if (e < 1)
        return l;  // no room: nothing is drawn
    l.cell = static_cast<int>(e);
    l.x0 = static_cast<int>((width - n * e) / 2);
    l.y0 = static_cast<int>((height - e) / 2);
    l.baseline = static_cast<int>(static_cast<double>(e) * 0.875);
    return l;
}

