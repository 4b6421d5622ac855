#include "raster.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>

#include "font_match.h"
#include "chunk.h"
#include "out_of_memory.h"

// A font file as FreeType reads it: by offset from the descriptor opened.
// Glyphs are read again for every picture that shows them, a system call
// each: small reads come from blocks of the file kept in memory.
struct FontSource {
    static constexpr std::size_t BLOCK = 4096;
    static constexpr std::size_t MAX_BLOCKS = 256;  // 1 MiB: a long title's glyphs

    struct Block {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0;  // less than BLOCK at the end of the file
    };

    FT_StreamRec stream{};
    int fd = -1;
    struct stat opened {};
    std::atomic<bool> came_short{false};
    std::map<unsigned long, Block> blocks;  // by index; read by FreeType's one user at a time

    FontSource() = default;
    FontSource(const FontSource&) = delete;
    FontSource& operator=(const FontSource&) = delete;
    ~FontSource()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Columns [begin, end) of row `row` of a glyph's box, counted from its top.
struct InkSpan {
    std::uint32_t row;
    std::uint32_t begin;
    std::uint32_t end;
};

struct Font {
    FT_MemoryRec_ memory{};  // FreeType's allocations, failures noted
    std::vector<std::unique_ptr<FontSource>> sources;  // outlive the faces
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Fallback faces by file and index, and the face chosen for each code the
    // main face lacks (null: no font has it). Asking fontconfig costs far more
    // than a frame, so each code is asked about once.
    std::map<std::pair<std::string, int>, FT_Face> fallback_faces;
    std::map<std::uint16_t, FT_Face> face_for_code;
    // The last glyph's ink, reused from glyph to glyph.
    std::vector<InkSpan> ink;
};

namespace {

constexpr int MAX_TITLE = 99;
// FreeType renders at most 0x7FFF pixels a side and codes below 0x100 are set
// twice as wide, so no cell is larger; only negative margins get near it.
constexpr std::int64_t MAX_CELL = 0x3FFF;

// The font is read into memory, not mapped: FreeType copies its large tables
// (a Japanese font's character map is a quarter megabyte) into blocks whose
// pages would each cost a fault; they get their pages in one call instead.
void populate(void* p, std::size_t size)
{
    if (p == nullptr || size < POPULATED_BLOCK)
        return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + PAGE - 1) / PAGE * PAGE;
    const std::uintptr_t last = (start + size) / PAGE * PAGE;
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);  // advice only
}

void* ft_alloc(FT_Memory, long size)
{
    void* p = std::malloc(static_cast<std::size_t>(size));
    if (p == nullptr)
        note_out_of_memory();
    populate(p, static_cast<std::size_t>(size));
    return p;
}

void* ft_realloc(FT_Memory, long, long size, void* block)
{
    void* p = std::realloc(block, static_cast<std::size_t>(size));
    if (p == nullptr)
        note_out_of_memory();
    return p;
}

void ft_free(FT_Memory, void* block) { std::free(block); }

unsigned long pread_all(int fd, unsigned char* buffer, unsigned long count, unsigned long offset)
{
    unsigned long done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<unsigned long>(n);
    }
    return done;
}

// Block `index` of the file, read on first use; null when memory is short.
const FontSource::Block* font_block(FontSource& source, unsigned long index)
{
    const auto kept = source.blocks.find(index);
    if (kept != source.blocks.end())
        return &kept->second;
    if (source.blocks.size() >= FontSource::MAX_BLOCKS)
        source.blocks.clear();
    FontSource::Block block;
    block.bytes.reset(new (std::nothrow) unsigned char[FontSource::BLOCK]);
    if (block.bytes == nullptr)
        return nullptr;
    block.size = pread_all(source.fd, block.bytes.get(), FontSource::BLOCK, index * FontSource::BLOCK);
    try {
        return &source.blocks.emplace(index, std::move(block)).first->second;
    } catch (const std::bad_alloc&) {
        return nullptr;  // no exception may cross FreeType
    }
}

// FreeType's read: count bytes at offset, or with count 0 a seek (0 is
// success). Fewer bytes than the size given at opening mean the file was
// cut short under us.
unsigned long read_font(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    FontSource& source = *static_cast<FontSource*>(stream->descriptor.pointer);
    if (count == 0)
        return offset <= stream->size ? 0 : 1;
    unsigned long done = 0;
    if (count < FontSource::BLOCK) {
        while (done < count) {
            const unsigned long at = offset + done;
            const FontSource::Block* block = font_block(source, at / FontSource::BLOCK);
            if (block == nullptr)
                break;
            const std::size_t from = at % FontSource::BLOCK;
            if (from >= block->size)
                break;
            const std::size_t n = std::min<std::size_t>(count - done, block->size - from);
            std::memcpy(buffer + done, block->bytes.get() + from, n);
            done += n;
        }
    }
    // Large reads (whole tables) and what the blocks could not give.
    if (done < count)
        done += pread_all(source.fd, buffer + done, count - done, offset + done);
    if (done < count)
        source.came_short = true;
    return done;
}

// FreeType's FT_New_Face, reading through a FontSource kept in font.
FT_Error open_face(Font& font, const char* path, int face_index, FT_Face* face)
{
    std::unique_ptr<FontSource> source(new (std::nothrow) FontSource);
    if (source == nullptr) {
        note_out_of_memory();
        return FT_Err_Out_Of_Memory;
    }
    source->fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (source->fd < 0 || fstat(source->fd, &source->opened) != 0 || !S_ISREG(source->opened.st_mode))
        return FT_Err_Cannot_Open_Resource;
    source->stream.size = static_cast<unsigned long>(source->opened.st_size);
    source->stream.descriptor.pointer = source.get();
    source->stream.read = read_font;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &source->stream;
    const FT_Error error = FT_Open_Face(font.library, &args, face_index, face);
    if (error != 0)
        return error;
    font.sources.push_back(std::move(source));
    return 0;
}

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

// The face that draws code: the main face when it has the character (the
// usual case, decided without fontconfig), else fontconfig's font for it when
// that has it, else the main face and its placeholder.
FT_Face face_for(Font& font, std::uint16_t code)
{
    if (FT_Get_Char_Index(font.face, code) != 0)
        return font.face;
    const auto known = font.face_for_code.find(code);
    if (known != font.face_for_code.end())
        return known->second != nullptr ? known->second : font.face;

    FT_Face chosen = nullptr;
    const FontMatch match = match_font_for_character(code);
    if (match.found()) {
        const auto key = std::make_pair(match.file, match.index);
        auto open = font.fallback_faces.find(key);
        if (open == font.fallback_faces.end()) {
            FT_Face face = nullptr;
            if (open_face(font, match.file.c_str(), match.index, &face) != 0)
                face = nullptr;
            open = font.fallback_faces.emplace(key, face).first;
        }
        if (open->second != nullptr && FT_Get_Char_Index(open->second, code) != 0)
            chosen = open->second;
    }
    font.face_for_code.emplace(code, chosen);
    return chosen != nullptr ? chosen : font.face;
}

}  // namespace

FontHandle open_font(const char* path, int face_index)
{
    FontHandle font(new (std::nothrow) Font);
    if (font == nullptr) {
        note_out_of_memory();
        return nullptr;
    }
    font->memory.alloc = ft_alloc;
    font->memory.realloc = ft_realloc;
    font->memory.free = ft_free;
    if (path == nullptr || FT_New_Library(&font->memory, &font->library) != 0) {
        font->library = nullptr;
        return nullptr;
    }
    FT_Add_Default_Modules(font->library);
    FT_Set_Default_Properties(font->library);
    if (open_face(*font, path, face_index, &font->face) != 0) {
        font->face = nullptr;
        return nullptr;
    }
    return font;
}

void open_faces_for(Font& font, const std::uint16_t* text)
{
    for (; text != nullptr && *text != 0; ++text)
        face_for(font, *text);
}

std::vector<FileId> font_files(const Font& font)
{
    std::vector<FileId> files;
    for (const auto& source : font.sources)
        files.push_back(FileId::of(source->opened));
    return files;
}

bool font_intact(const Font& font)
{
    for (const auto& source : font.sources) {
        struct stat now {};
        if (source->came_short || fstat(source->fd, &now) != 0 || now.st_size != source->opened.st_size ||
            now.st_mtim.tv_sec != source->opened.st_mtim.tv_sec || now.st_mtim.tv_nsec != source->opened.st_mtim.tv_nsec)
            return false;
    }
    return true;
}

void close_font(Font* font)
{
    if (font == nullptr)
        return;
    for (const auto& open : font->fallback_faces)
        if (open.second != nullptr)
            FT_Done_Face(open.second);
    if (font->face != nullptr)
        FT_Done_Face(font->face);
    if (font->library != nullptr)
        FT_Done_Library(font->library);  // the memory record is the font's own
    if (!font->face_for_code.empty())
        release_font_matching();
    delete font;
}

FrameImage new_frame_image(int width, int height)
{
    // The header holds 16 bits of each dimension; anything else is no frame.
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF)
        return nullptr;
    const std::size_t size = frame_image_size(width, height);
    FrameImage image = new_block(size);
    if (image == nullptr)
        return nullptr;
    std::uint8_t* h = image.get();
    h[0] = 'B';                                                        // signature
    h[1] = 'M';
    put_u32le(h + 2, static_cast<std::uint32_t>(size));                // file size
    put_u32le(h + 10, static_cast<std::uint32_t>(BMP_HEADER_SIZE));    // offset of the pixels
    put_u32le(h + 14, 40);                                             // info header size
    put_u16le(h + 18, static_cast<std::uint32_t>(width));              // width
    put_u16le(h + 22, static_cast<std::uint32_t>(height));             // height, rows bottom-up
    put_u16le(h + 26, 1);                                              // planes
    put_u16le(h + 28, 8);                                              // bits per pixel
    std::uint8_t* palette = h + 54;                                    // entry 0 black, 1 white
    palette[4] = palette[5] = palette[6] = 0xFF;
    return image;
}

std::uint8_t* frame_pixels(const FrameImage& image)
{
    return image ? image.get() + BMP_HEADER_SIZE : nullptr;
}

const std::uint8_t* frame_pixels(const std::uint8_t* image)
{
    return image ? image + BMP_HEADER_SIZE : nullptr;
}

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

namespace {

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

// The glyph's box with its top-left pixel at (x, y), clipped at the frame's
// edge: black first, as its bitmap's zero pixels clear what an earlier glyph
// drew there, then its ink.
void paint_ink(FrameImage& image, const GlyphInk& glyph, const std::vector<InkSpan>& ink, std::int64_t x, std::int64_t y)
{
    std::uint8_t* const pixels = image.get() + BMP_HEADER_SIZE;
    const std::int64_t width = get_u16le(image.get() + 18);
    const std::int64_t height = get_u16le(image.get() + 22);
    const std::size_t stride = frame_stride(static_cast<std::uint32_t>(width));
    const std::int64_t r_begin = std::max<std::int64_t>(0, -y);
    const std::int64_t r_end = std::min<std::int64_t>(glyph.rows, height - y);
    const std::int64_t i_begin = std::max<std::int64_t>(0, -x);
    const std::int64_t i_end = std::min<std::int64_t>(glyph.width, width - x);
    if (r_begin >= r_end || i_begin >= i_end)
        return;
    const auto row = [&](std::int64_t r) { return pixels + static_cast<std::size_t>(height - 1 - (y + r)) * stride + x; };
    for (std::int64_t r = r_begin; r < r_end; ++r)
        std::memset(row(r) + i_begin, 0, static_cast<std::size_t>(i_end - i_begin));
    for (const InkSpan& span : ink) {
        const std::int64_t begin = std::max<std::int64_t>(span.begin, i_begin);
        const std::int64_t end = std::min<std::int64_t>(span.end, i_end);
        if (span.row >= r_begin && span.row < r_end && begin < end)
            std::memset(row(span.row) + begin, 1, static_cast<std::size_t>(end - begin));
    }
}

// White runs collected from a glyph, clipped at the frame's edge, those that
// touch in a row joined.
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
};

// Units in text, or 0 when it is empty or longer than a title may be.
int text_units(const std::uint16_t* text)
{
    if (text == nullptr)
        return 0;
    int n = 0;
    while (text[n] != 0)
        if (++n > MAX_TITLE)
            return 0;
    return n;
}

}  // namespace

FrameImage render_text_frame(Font& font, int width, int height, int margin_x, int margin_y,
                             const std::uint16_t* text)
{
    if (text_units(text) == 0)
        return nullptr;
    FrameImage image = new_frame_image(width, height);
    if (!draw_text_frame(font, image, margin_x, margin_y, text))
        return nullptr;
    return image;
}

bool draw_text_frame(Font& font, FrameImage& image, int margin_x, int margin_y, const std::uint16_t* text)
{
    const int n = text_units(text);
    if (n == 0 || image == nullptr)
        return false;
    const int width = static_cast<int>(get_u16le(image.get() + 18));
    const int height = static_cast<int>(get_u16le(image.get() + 22));
    const TextLayout l = layout_text(width, height, margin_x, margin_y, n);
    if (l.cell < 1 || font.face == nullptr)
        return true;
    for (int j = 0; j < n; ++j) {
        const DrawnGlyph g = draw_glyph(font, text[j], l.cell);
        const std::int64_t pen_x = l.x0 + static_cast<std::int64_t>(j) * l.cell;
        const std::int64_t pen_y = l.y0 + l.baseline;
        if (g.out_of_memory)
            return false;
        if (!g.as_ink)
            blit_glyph(image, g.slot->bitmap, static_cast<int>(pen_x + g.slot->bitmap_left),
                       static_cast<int>(pen_y - g.slot->bitmap_top));
        else if (g.ink.bitmap)
            paint_ink(image, g.ink, font.ink, pen_x + g.ink.left, pen_y - g.ink.top);
    }
    return true;
}

bool draw_character_runs(Font& font, int width, int height, int margin_x, int margin_y, std::uint16_t code,
                         std::vector<WhiteRun>& runs)
{
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF)
        return true;  // as a frame that cannot be: nothing drawn
    const TextLayout l = layout_text(width, height, margin_x, margin_y, 1);
    if (l.cell < 1 || font.face == nullptr || code == 0)
        return true;
    RunTarget target{runs, width, height};
    const DrawnGlyph g = draw_glyph(font, code, l.cell);
    if (g.out_of_memory)
        return false;
    if (g.as_ink) {
        if (!g.ink.bitmap)
            return true;
        const std::int64_t x = static_cast<std::int64_t>(l.x0) + g.ink.left;
        const std::int64_t y = static_cast<std::int64_t>(l.y0) + l.baseline - g.ink.top;
        for (const InkSpan& span : font.ink)
            target.add(y + span.row, x + span.begin, x + span.end);
        return !target.failed;
    }
    const FT_Bitmap& bitmap = g.slot->bitmap;
    if (bitmap.buffer == nullptr)
        return true;
    const std::int64_t x = static_cast<std::int64_t>(l.x0) + g.slot->bitmap_left;
    const std::int64_t y = static_cast<std::int64_t>(l.y0) + l.baseline - g.slot->bitmap_top;
    const unsigned pitch = static_cast<unsigned>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
    for (unsigned r = 0; r < bitmap.rows; ++r) {
        const unsigned stored = bitmap.pitch < 0 ? bitmap.rows - 1 - r : r;
        const unsigned char* src = bitmap.buffer + static_cast<std::size_t>(stored) * pitch;
        for (unsigned i = 0; i < bitmap.width;) {
            if (coverage(bitmap, src, i) == 0) {
                ++i;
                continue;
            }
            const unsigned first = i;
            while (i < bitmap.width && coverage(bitmap, src, i) != 0)
                ++i;
            target.add(y + r, x + first, x + i);
        }
    }
    return !target.failed;
}

void blit_glyph(FrameImage& image, const FT_Bitmap& bitmap, int x, int y)
{
    if (image == nullptr || bitmap.buffer == nullptr)
        return;
    std::uint8_t* const bmp = image.get();
    const int width = static_cast<int>(get_u16le(bmp + 18));
    const int height = static_cast<int>(get_u16le(bmp + 22));
    const std::size_t stride = frame_stride(static_cast<std::uint32_t>(width));
    const int rows = static_cast<int>(bitmap.rows);
    const int cols = static_cast<int>(bitmap.width);
    const unsigned pitch = static_cast<unsigned>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);

    // Only the part of the box inside the frame is written.
    const std::int64_t r_begin = std::max<std::int64_t>(0, -static_cast<std::int64_t>(y));
    const std::int64_t r_end = std::min<std::int64_t>(rows, static_cast<std::int64_t>(height) - y);
    const std::int64_t i_begin = std::max<std::int64_t>(0, -static_cast<std::int64_t>(x));
    const std::int64_t i_end = std::min<std::int64_t>(cols, static_cast<std::int64_t>(width) - x);
    for (std::int64_t r = r_begin; r < r_end; ++r) {
        // A negative pitch stores the rows bottom-up.
        const std::int64_t stored = bitmap.pitch < 0 ? rows - 1 - r : r;
        const unsigned char* src = bitmap.buffer + stored * pitch;
        std::uint8_t* dst = bmp + BMP_HEADER_SIZE + static_cast<std::size_t>(height - 1 - (y + r)) * stride;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            // FreeType's usual output; a loop without the per-pixel mode switch
            // is most of the renderer's own time for large glyphs.
            for (std::int64_t i = i_begin; i < i_end; ++i)
                dst[x + i] = src[i] != 0 ? 1 : 0;
            continue;
        }
        for (std::int64_t i = i_begin; i < i_end; ++i)
            dst[x + i] = coverage(bitmap, src, static_cast<unsigned>(i)) != 0 ? 1 : 0;
    }
}
