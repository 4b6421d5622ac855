#include "raster.h"

#include <ft2build.h>
#include FT_OUTLINE_H

#include <algorithm>
#include <cstring>
#include <new>

#include "font_faces.h"

namespace {

// Coverage of glyph pixel i in a row, by the bitmap's own pixel mode.
unsigned coverage(const FT_Bitmap& bitmap, const unsigned char* row, unsigned i)
{
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO:
        return row[i >> 3] & (0x80u >> (i & 7));
    case FT_PIXEL_MODE_GRAY2:
        return (row[i >> 2] >> (6 - 2 * (i & 3))) & 3u;
    case FT_PIXEL_MODE_GRAY4:
        return (row[i >> 1] >> (4 - 4 * (i & 1))) & 15u;
    case FT_PIXEL_MODE_GRAY:
        return row[i];
    case FT_PIXEL_MODE_BGRA:
        return row[4 * i + 3];
    default:
        return 0;
    }
}


// A glyph as FT_Render_Glyph's bitmap has it: the box (bitmap_left,
// bitmap_top, width, rows) and the runs of pixels whose coverage is not 0.
struct GlyphInk {
    bool bitmap = false;  // false: FreeType gives no bitmap, nothing is drawn
    int left = 0, top = 0;
    std::uint32_t width = 0, rows = 0;
};

struct InkTarget {
    std::vector<InkSpan>& ink;
    std::uint32_t rows;
    bool failed = false;  // memory ran short
};

void ink_spans(int y, int count, const FT_Span* spans, void* user)
{
    InkTarget& t = *static_cast<InkTarget*>(user);
    // Raster row y counts up from the box's bottom.
    const auto row = t.rows - 1 - static_cast<std::uint32_t>(y);
    for (int k = 0; k < count && !t.failed; ++k) {
        if (spans[k].coverage == 0)
            continue;
        const auto begin = static_cast<std::uint32_t>(spans[k].x);
        const auto end = begin + spans[k].len;
        if (!t.ink.empty() && t.ink.back().row == row && t.ink.back().end == begin) {
            t.ink.back().end = end;
            continue;
        }
        try {
            t.ink.push_back({row, begin, end});
        } catch (const std::bad_alloc&) {
            t.failed = true;  // no exception may cross FreeType
        }
    }
}

// The outline's pixels as FreeType's smooth renderer sets them in the glyph
// bitmap, without the bitmap: a large glyph's bitmap is megabytes that
// FreeType clears and we copy, where its ink is a few runs a row. The box is
// the one FreeType gives a gray bitmap (the control box rounded out to
// pixels, refused beyond 16 bits), and the outline is moved into it and
// clipped by it as FreeType does before rasterising: at its own place, left
// of and below the pen, the rasteriser's coverage along curves differs by a
// few 256ths, and a faint pixel comes out 0 in one and not in the other.
// The same rasteriser on the same outline then gives the same coverage
// pixel for pixel, and fails where it fails for the bitmap. False where the
// ink cannot be had so (memory short, or a box wider than a span's 16-bit
// column): the caller renders the bitmap then.
bool outline_ink(FT_Library library, FT_Outline& outline, GlyphInk& glyph, std::vector<InkSpan>& ink)
{
    glyph = GlyphInk{};
    ink.clear();
    FT_BBox cbox;
    FT_Outline_Get_CBox(&outline, &cbox);
    const FT_Pos x_min = cbox.xMin >> 6, y_min = cbox.yMin >> 6;
    const FT_Pos x_max = (cbox.xMax + 63) >> 6, y_max = (cbox.yMax + 63) >> 6;
    if (x_min < -0x8000 || x_max > 0x7FFF || y_min < -0x8000 || y_max > 0x7FFF || x_max <= x_min || y_max <= y_min)
        return true;
    GlyphInk box{true, static_cast<int>(x_min), static_cast<int>(y_max), static_cast<std::uint32_t>(x_max - x_min),
                 static_cast<std::uint32_t>(y_max - y_min)};
    if (box.width > 0x7FFF)
        return false;

    const FT_Pos x_shift = -64 * x_min, y_shift = -64 * y_min;
    FT_Outline_Translate(&outline, x_shift, y_shift);
    InkTarget target{ink, box.rows};
    FT_Raster_Params params{};
    params.source = &outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = ink_spans;
    params.user = &target;
    params.clip_box = {0, 0, static_cast<FT_Pos>(box.width), static_cast<FT_Pos>(box.rows)};
    const FT_Error error = FT_Outline_Render(library, &outline, &params);
    FT_Outline_Translate(&outline, -x_shift, -y_shift);
    if (target.failed)
        return false;
    if (error == 0)
        glyph = box;  // else no bitmap, as FreeType frees it on failure
    return true;
}

// code's glyph at the cell's size, from the face that draws it: an outline,
// or a bitmap strike.
FT_GlyphSlot load_glyph(Font& font, std::uint16_t code, int cell)
{
    FT_Face face = face_for(font, code);
    const FT_UInt pixel_width = static_cast<FT_UInt>(glyph_pixel_width(code, cell));
    // A fallback with only fixed sizes may have none near the cell; its
    // glyph would be the wrong size, so the placeholder stands in.
    if (FT_Set_Pixel_Sizes(face, pixel_width, static_cast<FT_UInt>(cell)) != 0 && face != font.face) {
        face = font.face;
        FT_Set_Pixel_Sizes(face, pixel_width, static_cast<FT_UInt>(cell));
    }
    FT_Load_Char(face, code, FT_LOAD_DEFAULT);
    return face->glyph;
}

// A character's glyph drawn as its ink, or else rendered into the slot's
// bitmap: a bitmap strike, an outline whose contours FreeType renders
// overlapping (by supersampling, not by the spans), or one whose ink cannot
// be had as spans.
struct DrawnGlyph {
    FT_GlyphSlot slot;
    bool as_ink;
    GlyphInk ink;  // with Font::ink
    bool out_of_memory;
};

DrawnGlyph draw_glyph(Font& font, std::uint16_t code, int cell)
{
    DrawnGlyph g{load_glyph(font, code, cell), false, {}, false};
    if (g.slot->format == FT_GLYPH_FORMAT_OUTLINE && (g.slot->outline.flags & FT_OUTLINE_OVERLAP) == 0 &&
        outline_ink(font.library, g.slot->outline, g.ink, font.ink)) {
        g.as_ink = true;
        return g;
    }
    g.out_of_memory = FT_Render_Glyph(g.slot, FT_RENDER_MODE_NORMAL) == FT_Err_Out_Of_Memory;
    return g;
}

// Runs collected from a glyph, clipped at the frame's edge, those that touch
// in a row joined.
struct RunTarget {
    std::vector<WhiteRun>& runs;
    int width, height;
    bool failed = false;  // memory ran short

    void add(std::int64_t row_from_top, std::int64_t begin, std::int64_t end)
    {
        begin = std::max<std::int64_t>(0, begin);
        end = std::min<std::int64_t>(width, end);
        if (row_from_top < 0 || row_from_top >= height || end <= begin || failed)
            return;
        const auto row = static_cast<std::uint32_t>(height - 1 - row_from_top);
        if (!runs.empty() && runs.back().row == row && runs.back().end == begin) {
            runs.back().end = static_cast<std::uint32_t>(end);
            return;
        }
        try {
            runs.push_back({row, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)});
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    }

    // A cols x rows box with its top-left pixel at (x, y), a run a row.
    void add_box(std::int64_t x, std::int64_t y, std::int64_t cols, std::int64_t rows)
    {
        const std::int64_t r_begin = std::max<std::int64_t>(0, -y);
        const std::int64_t r_end = std::min<std::int64_t>(rows, height - y);
        for (std::int64_t r = r_begin; r < r_end; ++r)
            add(y + r, x, x + cols);
    }
};

// The inked pixels of one bitmap row of width pixels, the first at (x, row).
template <typename Inked>
void add_row(RunTarget& target, std::int64_t row, std::int64_t x, unsigned width, Inked inked)
{
    for (unsigned i = 0; i < width;) {
        if (!inked(i)) {
            ++i;
            continue;
        }
        const unsigned first = i;
        while (i < width && inked(i))
            ++i;
        target.add(row, x + first, x + i);
    }
}

// A bitmap's pixels with any coverage, its top-left pixel at (x, y).
void add_bitmap(RunTarget& target, const FT_Bitmap& bitmap, std::int64_t x, std::int64_t y)
{
    const unsigned pitch = static_cast<unsigned>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
    // Only the rows inside the frame are read.
    const std::int64_t r_begin = std::max<std::int64_t>(0, -y);
    const std::int64_t r_end = std::min<std::int64_t>(bitmap.rows, target.height - y);
    for (std::int64_t r = r_begin; r < r_end; ++r) {
        // A negative pitch stores the rows bottom-up.
        const std::int64_t stored = bitmap.pitch < 0 ? bitmap.rows - 1 - r : r;
        const unsigned char* src = bitmap.buffer + stored * pitch;
        // FreeType's usual output is read without the per-pixel mode switch:
        // it is most of the renderer's own time for large glyphs.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
            add_row(target, y + r, x, bitmap.width, [src](unsigned i) { return src[i] != 0; });
        else
            add_row(target, y + r, x, bitmap.width, [&](unsigned i) { return coverage(bitmap, src, i) != 0; });
    }
}

// A drawn glyph placed with the pen at (pen_x, pen_y): its whole box into
// box (when given) and its ink into ink. False when memory ran short.
bool glyph_runs(const DrawnGlyph& g, const Font& font, std::int64_t pen_x, std::int64_t pen_y, RunTarget* box,
                RunTarget& ink)
{
    if (g.as_ink) {
        if (!g.ink.bitmap)
            return true;
        const std::int64_t x = pen_x + g.ink.left;
        const std::int64_t y = pen_y - g.ink.top;
        if (box != nullptr)
            box->add_box(x, y, g.ink.width, g.ink.rows);
        for (const InkSpan& span : font.ink)
            ink.add(y + span.row, x + span.begin, x + span.end);
    } else {
        const FT_Bitmap& bitmap = g.slot->bitmap;
        if (bitmap.buffer == nullptr)
            return true;
        const std::int64_t x = pen_x + g.slot->bitmap_left;
        const std::int64_t y = pen_y - g.slot->bitmap_top;
        if (box != nullptr)
            box->add_box(x, y, bitmap.width, bitmap.rows);
        add_bitmap(ink, bitmap, x, y);
    }
    return !ink.failed && (box == nullptr || !box->failed);
}

// Paints a glyph's box black, as its empty pixels clear what an earlier
// glyph drew there, then its ink white. The runs' room is the caller's, kept
// from one glyph to the next.
bool paint_glyph(FrameImage& image, const DrawnGlyph& g, const Font& font, std::int64_t pen_x, std::int64_t pen_y,
                 std::vector<WhiteRun>& box_runs, std::vector<WhiteRun>& ink_runs)
{
    box_runs.clear();
    ink_runs.clear();
    RunTarget box{box_runs, image.width, image.height};
    RunTarget ink{ink_runs, image.width, image.height};
    if (!glyph_runs(g, font, pen_x, pen_y, &box, ink))
        return false;
    paint_runs(image, box_runs, false);
    paint_runs(image, ink_runs);
    return true;
}

}  // namespace

bool draw_text_frame(Font& font, FrameImage& image, int margin_x, int margin_y, const std::uint16_t* text, int n)
{
    if (n < 1 || text == nullptr || !image)
        return false;
    const TextLayout l = layout_text(image.width, image.height, margin_x, margin_y, n);
    if (l.cell < 1 || font.face == nullptr)
        return true;
    std::vector<WhiteRun> box_runs, ink_runs;
    for (int j = 0; j < n; ++j) {
        const DrawnGlyph g = draw_glyph(font, text[j], l.cell);
        const std::int64_t pen_x = l.x0 + static_cast<std::int64_t>(j) * l.cell;
        const std::int64_t pen_y = l.y0 + l.baseline;
        if (g.out_of_memory || !paint_glyph(image, g, font, pen_x, pen_y, box_runs, ink_runs))
            return false;
    }
    return true;
}

bool draw_character_runs(Font& font, int width, int height, int margin_x, int margin_y, std::uint16_t code,
                         std::vector<WhiteRun>& runs)
{
    if (width < 1 || height < 1)
        return true;  // no frame: nothing drawn
    const TextLayout l = layout_text(width, height, margin_x, margin_y, 1);
    if (l.cell < 1 || font.face == nullptr || code == 0)
        return true;
    RunTarget target{runs, width, height};
    const DrawnGlyph g = draw_glyph(font, code, l.cell);
    return !g.out_of_memory && glyph_runs(g, font, l.x0, static_cast<std::int64_t>(l.y0) + l.baseline, nullptr, target);
}

bool blit_glyph(FrameImage& image, const FT_Bitmap& bitmap, int x, int y)
{
    if (!image || bitmap.buffer == nullptr)
        return true;
    std::vector<WhiteRun> box_runs, ink_runs;
    RunTarget box{box_runs, image.width, image.height};
    RunTarget ink{ink_runs, image.width, image.height};
    box.add_box(x, y, bitmap.width, bitmap.rows);
    add_bitmap(ink, bitmap, x, y);
    if (box.failed || ink.failed)
        return false;
    paint_runs(image, box_runs, false);
    paint_runs(image, ink_runs);
    return true;
}
