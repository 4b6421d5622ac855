// Where a text's characters stand in a frame: a centred row of square cells.
#pragma once

#include <cstdint>

struct TextLayout {
    int cell;      // the side of a cell; below 1 when there is no room
    int x0;
    int y0;
    int baseline;  // below the cell's top
};

// The cells of an n-unit text (n at least 1) in a width x height frame, with
// margins in pixels.
TextLayout layout_text(int width, int height, int margin_x, int margin_y, int n);

// FreeType's horizontal pixel size for a code at cell size e.
inline int glyph_pixel_width(std::uint16_t code, int cell) { return code < 0x100 ? 2 * cell : cell; }
