// Glyph rasteriser and frame images: white text on black in square cells.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block.h"
#include "dib.h"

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

// FreeType and face 0 of "msmincho.ttc" in the working folder, for the run.
int open_font();  // 1 when ready, 0 when the library or the face failed
void close_font();

FrameImage new_frame_image(int width, int height);
std::uint8_t* frame_pixels(const FrameImage& image);  // null without an image
const std::uint8_t* frame_pixels(const std::uint8_t* image);

// The text (at most 99 units) laid out as a centred row of square cells.
// Margins in pixels. Null when the text is empty or too long, or memory is short.
FrameImage render_text_frame(int width, int height, int margin_x, int margin_y, const std::uint16_t* text);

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
