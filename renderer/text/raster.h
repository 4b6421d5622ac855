// Drawing text into frames: white glyphs on black, one per square cell, as
// FreeType renders them.
#pragma once

#include <cstdint>
#include <vector>

#include "font.h"
#include "frame_image.h"
#include "layout.h"

struct FT_Bitmap_;

// The n units of text laid out as a centred row of square cells,
// each glyph's pixels those of FreeType's bitmap for it (FT_Load_Char with
// FT_LOAD_RENDER), its whole box copied in the text's order, clipped at the
// frame's edge; a glyph FreeType cannot render draws nothing. The image is
// all black before. Margins in pixels.
// A character the font lacks comes from fontconfig's font for it, in the same
// cell by the same rules; when that lacks it too, the font's placeholder.
// False when n is below 1, there is no image, or memory is short.
bool draw_text_frame(Font& font, FrameImage& image, int margin_x, int margin_y, const std::uint16_t* text, int n);

// The white pixels of code alone in a width x height frame, the same pixels
// that draw_text_frame draws for that one-unit text, appended to runs in no
// particular order. False when memory is short (runs then holds part of them).
bool draw_character_runs(Font& font, int width, int height, int margin_x, int margin_y, std::uint16_t code,
                         std::vector<WhiteRun>& runs);

// Copies a glyph bitmap with its top-left pixel at (x, y): any coverage is
// white, the whole box is written, pixels outside the frame are dropped.
// False when memory is short (nothing is written then).
bool blit_glyph(FrameImage& image, const FT_Bitmap_& bitmap, int x, int y);
