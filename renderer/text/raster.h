// Glyph rasteriser and frame images: white text on black in square cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "block.h"
#include "dib.h"
#include "file_id.h"

struct FT_Bitmap_;

// A complete 8-bit bottom-up BMP file with a black/white palette, in one
// zero-filled block of frame_image_size(W, H) bytes; null is "no image".
using FrameImage = Block;

constexpr std::size_t BMP_HEADER_SIZE = 1078;  // file + info header + 256-entry palette

inline std::size_t frame_image_size(int width, int height)
{
    return frame_stride(static_cast<std::uint32_t>(width)) * static_cast<std::size_t>(height) + BMP_HEADER_SIZE;
}

constexpr char FONT_FILE_NAME[] = "msmincho.ttc";

// A FreeType library with the title's face, and the faces that draw what that
// face lacks (chosen by fontconfig, opened on first need, kept for the run).
struct Font;
void close_font(Font* font);
struct FontCloser {
    void operator()(Font* font) const { close_font(font); }
};
using FontHandle = std::unique_ptr<Font, FontCloser>;

// The face at face_index of the font file at path; none when FreeType cannot
// be set up or the file opens as no font (or memory ran short). Font files
// are read as glyphs are needed, by offset, never mapped: a file cut short or
// rewritten under the run makes reads fail or differ, which font_intact
// reports, instead of a bus error.
FontHandle open_font(const char* path, int face_index = 0);

// Opens now the fallback faces that text will be drawn with, so that every
// font file the run reads is known before the output is chosen.
void open_faces_for(Font& font, const std::uint16_t* text);

// The font files opened so far: the main font's and each fallback's.
std::vector<FileId> font_files(const Font& font);

// False when a font file came short of what it held at opening or was
// changed since: glyphs drawn from it may be missing or wrong.
bool font_intact(const Font& font);

FrameImage new_frame_image(int width, int height);
std::uint8_t* frame_pixels(const FrameImage& image);  // null without an image
const std::uint8_t* frame_pixels(const std::uint8_t* image);

// The text (at most 99 units) laid out as a centred row of square cells,
// each glyph's pixels those of FreeType's bitmap for it (FT_Load_Char with
// FT_LOAD_RENDER), its whole box copied in the text's order, clipped at the
// frame's edge; a glyph FreeType cannot render draws nothing.
// Margins in pixels. Null when the text is empty or too long, or memory is short.
// A character the font lacks comes from fontconfig's font for it, in the same
// cell by the same rules; when that lacks it too, the font's placeholder.
FrameImage render_text_frame(Font& font, int width, int height, int margin_x, int margin_y,
                             const std::uint16_t* text);

// The same drawing into an image of the frame's size that is all black, so
// that one image serves frame after frame. False when the text is empty or
// too long, there is no image, or memory is short.
bool draw_text_frame(Font& font, FrameImage& image, int margin_x, int margin_y, const std::uint16_t* text);

// A frame's white pixels as runs: columns [begin, end) of stored row `row`
// (rows bottom-up, as in the image). Runs of a row never overlap.
struct WhiteRun {
    std::uint32_t row;
    std::uint32_t begin;
    std::uint32_t end;
};

// The white pixels of code alone in a width x height frame, the same pixels
// that draw_text_frame draws for that one-unit text, appended to runs in no
// particular order. False when memory is short (runs then holds part of them).
bool draw_character_runs(Font& font, int width, int height, int margin_x, int margin_y, std::uint16_t code,
                         std::vector<WhiteRun>& runs);

// Copies a glyph bitmap with its top-left pixel at (x, y): any coverage is
// white, the whole box is written, pixels outside the frame are dropped.
void blit_glyph(FrameImage& image, const FT_Bitmap_& bitmap, int x, int y);

// The square-cell layout of an n-unit text, exposed for tests.
struct TextLayout {
    int cell;      // e
    int x0;
    int y0;
    int baseline;  // below the cell's top
};
TextLayout layout_text(int width, int height, int margin_x, int margin_y, int n);

// FreeType's horizontal pixel size for a code at cell size e.
inline int glyph_pixel_width(std::uint16_t code, int cell) { return code < 0x100 ? 2 * cell : cell; }
