// Frame images, layout in square cells, glyph drawing.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"
#include "contract.h"
#include "raster.h"
#include "settings.h"

namespace {

// Pixel (x, y), y counted down from the top.
int pixel(const FrameImage& im, int x, int y) { return im.row_from_top(y)[x]; }

// Every pixel byte is 0 or 1 and every row's padding is 0.
void expect_two_colour(const FrameImage& im)
{
    const int w = im.width, h = im.height;
    const std::size_t stride = im.stride;
    int bad = 0;
    for (int row = 0; row < h; ++row)
        for (std::size_t x = 0; x < stride; ++x) {
            const int v = im.pixels[row * stride + x];
            bad += x < static_cast<std::size_t>(w) ? v > 1 : v != 0;
        }
    EXPECT_EQ(bad, 0);
}

int white_count(const FrameImage& im)
{
    int n = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            n += pixel(im, x, y);
    return n;
}

std::vector<std::uint16_t> units(const std::u16string& s)
{
    std::vector<std::uint16_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// A frame of text drawn as the renderer draws its whole title.
FrameImage text_frame(Font& font, int width, int height, int margin_x, int margin_y, const std::uint16_t* text)
{
    FrameImage im = new_frame_image(width, height);
    if (!draw_text_frame(font, im, margin_x, margin_y, text, title_length(text)))
        return {};
    return im;
}

// The font the renderer uses, opened for each suite.
class WithFont : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_font = open_font(KAVRO_TEST_FONT);
        ASSERT_NE(s_font, nullptr) << KAVRO_TEST_FONT;
    }
    static void TearDownTestSuite() { s_font.reset(); }
    static Font& font() { return *s_font; }

private:
    static FontHandle s_font;
};
FontHandle WithFont::s_font;

TEST(FrameImage, PlainBlackRows)
{
    for (auto [w, h] : {std::pair{640, 480}, {161, 121}, {1, 1}, {65535, 1}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        FrameImage im = new_frame_image(w, h);
        ASSERT_TRUE(im);
        EXPECT_EQ(im.width, w);
        EXPECT_EQ(im.height, h);
        EXPECT_EQ(im.stride, (static_cast<std::size_t>(w) + 3) / 4 * 4);
        EXPECT_EQ(im.row_from_top(h - 1), im.pixels.get());  // rows bottom-up
        expect_two_colour(im);
        EXPECT_EQ(white_count(im), 0);
    }
    for (auto [w, h] : {std::pair{0, 480}, {640, 0}, {-1, 10}})
        EXPECT_FALSE(new_frame_image(w, h)) << w << "x" << h;
}

struct LayoutCase {
    int width, height, margin_x, margin_y;
    std::u16string text;
    int cell, x0, y0, baseline;
    std::vector<int> pixel_widths;  // FreeType's horizontal size per character
    int fallbacks = 0;              // characters drawn from another font than the test font
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height << " margins " << c.margin_x << "," << c.margin_y << " n=" << c.text.size();
}

class Layout : public WithFont, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, CellsAndPixelSizes)
{
    const LayoutCase& c = GetParam();
    const int n = static_cast<int>(c.text.size());
    const TextLayout l = layout_text(c.width, c.height, c.margin_x, c.margin_y, n);
    EXPECT_EQ(l.cell, c.cell);
    EXPECT_EQ(l.x0, c.x0);
    EXPECT_EQ(l.y0, c.y0);
    EXPECT_EQ(l.baseline, c.baseline);

    // The frame drawn must be exactly each glyph as FreeType renders it at the
    // expected pixel size, placed on the baseline of its cell: from the test
    // font, or for a character it lacks from the font fc-match names for it.
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face main_face;
    ASSERT_EQ(FT_New_Face(lib, KAVRO_TEST_FONT, 0, &main_face), 0);
    std::vector<int> expected(static_cast<std::size_t>(c.width) * c.height, 0);
    int fallbacks = 0;
    for (int j = 0; j < n; ++j) {
        FT_Face face = main_face, other = nullptr;
        if (FT_Get_Char_Index(main_face, c.text[j]) == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(c.text[j]));
            const std::string match =
                kt::run_shell(std::string("fc-match -f '%{file}\\n%{index}' 'serif:lang=ja:charset=") + hex + "'").out;
            const std::size_t cut = match.find('\n');
            ASSERT_NE(cut, std::string::npos) << match;
            ASSERT_EQ(FT_New_Face(lib, match.substr(0, cut).c_str(), std::stoi(match.substr(cut + 1)), &other), 0);
            if (FT_Get_Char_Index(other, c.text[j]) != 0) {
                face = other;
                ++fallbacks;
            }
        }
        FT_Set_Pixel_Sizes(face, c.pixel_widths[j], c.cell);
        FT_Load_Char(face, c.text[j], FT_LOAD_RENDER);
        const FT_Bitmap& bm = face->glyph->bitmap;
        const int gx = c.x0 + j * c.cell + face->glyph->bitmap_left;
        const int gy = c.y0 + c.baseline - face->glyph->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned i = 0; i < bm.width; ++i) {
                const int x = gx + static_cast<int>(i), y = gy + static_cast<int>(r);
                if (x >= 0 && x < c.width && y >= 0 && y < c.height)
                    expected[y * c.width + x] = bm.buffer[r * bm.pitch + i] != 0;
            }
        if (other != nullptr)
            FT_Done_Face(other);
    }
    FT_Done_Face(main_face);
    FT_Done_FreeType(lib);
    EXPECT_EQ(fallbacks, c.fallbacks);

    const auto text = units(c.text);
    const FrameImage im = text_frame(font(), c.width, c.height, c.margin_x, c.margin_y, text.data());
    ASSERT_TRUE(im);
    int differing = 0, white = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            differing += pixel(im, x, y) != expected[y * c.width + x];
            white += pixel(im, x, y);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(white, 0);
    expect_two_colour(im);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Layout,
    ::testing::Values(
        LayoutCase{640, 480, 32, 24, u"敵", 432, 104, 24, 378, {432}},
        LayoutCase{640, 480, 32, 24, u"AＡｱカヴロの敵は", 48, 104, 216, 42, {96, 48, 48, 48, 48, 48, 48, 48, 48}},
        LayoutCase{160, 120, 8, 6, u"ABCDEFGHIJKL", 9, 26, 55, 7, {18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18}},
        LayoutCase{160, 120, 8, 6, u"あ", 108, 26, 6, 94, {108}},
        // Negative margins: the glyph is cut by all four edges of the frame.
        LayoutCase{320, 240, -100, -80, u"敵", 400, -40, -80, 350, {400}},
        LayoutCase{320, 240, 16, 12, u"ÿĀ", 108, 52, 66, 94, {216, 108}},  // 0xFF is the last doubled code
        // Characters the Mincho lacks: the fallback font's glyph in the same cell,
        // or the Mincho's placeholder when no font has the character.
        LayoutCase{640, 480, 32, 24, u"☺", 432, 104, 24, 378, {432}, 1},
        LayoutCase{640, 480, 32, 24, u"Ça va ☺", 61, 106, 209, 53, {122, 122, 122, 122, 122, 122, 61}, 1},
        LayoutCase{320, 240, 16, 12, u"\u0378敵", 108, 52, 66, 94, {108, 108}, 0}));

TEST_F(WithFont, SpacesDrawNothing)
{
    for (const char16_t* text : {u"\u0020", u"\u3000", u"\u3000\u0020"}) {
        const auto t = units(text);
        const FrameImage im = text_frame(font(), 640, 480, 32, 24, t.data());
        ASSERT_TRUE(im);
        EXPECT_EQ(white_count(im), 0);
    }
}

TEST_F(WithFont, NothingDrawnForEmptyText)
{
    const std::uint16_t text[] = {'A', 0};
    FrameImage im = new_frame_image(640, 480);
    EXPECT_FALSE(draw_text_frame(font(), im, 32, 24, nullptr, 0));
    EXPECT_FALSE(draw_text_frame(font(), im, 32, 24, text, 0));
    FrameImage none;
    EXPECT_FALSE(draw_text_frame(font(), none, 32, 24, text, 1));
    EXPECT_EQ(white_count(im), 0);
    const std::vector<std::uint16_t> ninety_nine = units(std::u16string(MAX_TITLE_UNITS, u'A'));
    EXPECT_TRUE(draw_text_frame(font(), im, 32, 24, ninety_nine.data(), MAX_TITLE_UNITS));
}

// Glyph boxes near or past the frame's edges: nothing is written outside the
// pixel rows (AddressSanitizer watches), and the image stays two-coloured.
struct EdgeCase {
    const char* name;
    int width, height, margin_x, margin_y;
    std::u16string text;
    int draws;      // 1 some white, 0 all black, -1 either
    int cell = -1;  // the layout's cell when it matters
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class EdgePlacement : public WithFont, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgePlacement, StaysInsideTheImage)
{
    const EdgeCase& c = GetParam();
    if (c.cell >= 0) {
        EXPECT_EQ(layout_text(c.width, c.height, c.margin_x, c.margin_y, static_cast<int>(c.text.size())).cell, c.cell);
    }
    const auto text = units(c.text);
    const FrameImage im = text_frame(font(), c.width, c.height, c.margin_x, c.margin_y, text.data());
    ASSERT_TRUE(im);
    expect_two_colour(im);
    if (c.draws == 1) {
        EXPECT_GT(white_count(im), 0);
    } else if (c.draws == 0) {
        EXPECT_EQ(white_count(im), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EdgePlacement,
    ::testing::Values(
        EdgeCase{"zero_margins", 640, 480, 0, 0, u"敵A", 1},
        EdgeCase{"negative_margins", 320, 240, -100, -80, u"敵", 1},
        EdgeCase{"huge_negative_margins", 161, 121, -2000000000, -2000000000, u"A敵", -1, 16383},  // capped
        // Cells are capped at 16383 pixels (spaces: nothing to render).
        EdgeCase{"cell_at_the_cap", 1, 1, -8191, -8191, u"\u3000", 0, 16383},
        EdgeCase{"cell_over_the_cap", 1, 1, -8192, -8192, u"\u3000", 0, 16383},
        EdgeCase{"one_by_one", 1, 1, 0, 0, u"敵", -1},
        EdgeCase{"one_by_one_ascii", 1, 1, 0, 0, u"W", -1},
        EdgeCase{"ninety_nine_at_160x120", 160, 120, 8, 6, std::u16string(99, u'敵'), 1},
        EdgeCase{"ninety_nine_at_640x480", 640, 480, 32, 24, std::u16string(99, u'敵'), 1},
        EdgeCase{"cell_below_one_pixel", 100, 120, 8, 6, std::u16string(99, u'敵'), 0},
        EdgeCase{"margins_half_or_more", 160, 120, 80, 6, u"敵", 0},
        EdgeCase{"odd_width_padding", 161, 121, 0, 0, u"■", 1}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// A character's runs are the pixels its frame has: painted into a black
// image they make draw_text_frame's image, byte for byte, wherever the
// glyph is cut by the frame, and whichever face or bitmap draws it.
struct RunsCase {
    const char* name;
    const char* font;  // null: the renderer's font
    int width, height, margin_x, margin_y;
    char16_t code;
};

void PrintTo(const RunsCase& c, std::ostream* os) { *os << c.name; }

class CharacterRunsDraw : public WithFont, public ::testing::WithParamInterface<RunsCase> {};

TEST_P(CharacterRunsDraw, PaintTheDrawnFrame)
{
    const RunsCase& c = GetParam();
    FontHandle other = c.font != nullptr ? open_font(c.font) : nullptr;
    ASSERT_TRUE(c.font == nullptr || other != nullptr) << c.font;
    Font& f = other != nullptr ? *other : font();
    const std::uint16_t text[] = {c.code, 0};
    const FrameImage drawn = text_frame(f, c.width, c.height, c.margin_x, c.margin_y, text);
    ASSERT_TRUE(drawn);

    std::vector<WhiteRun> runs;
    ASSERT_TRUE(draw_character_runs(f, c.width, c.height, c.margin_x, c.margin_y, c.code, runs));
    FrameImage painted = new_frame_image(c.width, c.height);
    ASSERT_TRUE(painted);
    const std::size_t stride = frame_stride(static_cast<std::uint32_t>(c.width));
    int overlaps = 0;
    for (const WhiteRun& r : runs) {
        ASSERT_LT(r.row, static_cast<std::uint32_t>(c.height));
        ASSERT_LT(r.begin, r.end);
        ASSERT_LE(r.end, static_cast<std::uint32_t>(c.width));
        std::uint8_t* row = painted.pixels.get() + r.row * stride;
        for (std::uint32_t x = r.begin; x < r.end; ++x)
            overlaps += row[x]++;
    }
    EXPECT_EQ(overlaps, 0);
    EXPECT_TRUE(std::equal(drawn.pixels.get(), drawn.pixels.get() + stride * c.height, painted.pixels.get()));
    if (std::string(c.name) != "no_room") {
        EXPECT_GT(white_count(painted), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterRunsDraw,
    ::testing::Values(
        RunsCase{"kanji", nullptr, 640, 480, 32, 24, u'敵'},
        RunsCase{"latin_twice_as_wide_past_the_edges", nullptr, 640, 480, 0, 0, u'W'},
        RunsCase{"cut_by_all_four_edges", nullptr, 320, 240, -100, -80, u'敵'},
        RunsCase{"odd_width_padding", nullptr, 161, 121, 0, 0, u'■'},
        RunsCase{"one_by_one", nullptr, 1, 1, 0, 0, u'敵'},
        RunsCase{"no_room", nullptr, 160, 120, 80, 6, u'敵'},
        RunsCase{"fallback_face", nullptr, 640, 480, 32, 24, u'☺'},
        RunsCase{"mono_strike", "/usr/share/fonts/X11/misc/18x18ja.pcf.gz", 18, 18, 0, 0, u'敵'},
        RunsCase{"mono_strike_cut", "/usr/share/fonts/X11/misc/18x18ja.pcf.gz", 10, 18, -4, 0, u'敵'}),
    [](const ::testing::TestParamInfo<RunsCase>& info) { return std::string(info.param.name); });

FT_Bitmap glyph_bitmap(unsigned rows, unsigned width, int pitch, unsigned char* buffer, unsigned char mode)
{
    FT_Bitmap b{};
    b.rows = rows;
    b.width = width;
    b.pitch = pitch;
    b.buffer = buffer;
    b.pixel_mode = mode;
    return b;
}

// One 5 x 2 shape in each pixel mode FreeType can hand back, with low and
// high coverage values, so that bit order, pitch and the coverage byte all
// show. BGRA's empty pixels have colour but no alpha.
struct PixelModeCase {
    const char* name;
    unsigned char mode;
    int pitch;
    std::vector<unsigned char> rows;
};

void PrintTo(const PixelModeCase& c, std::ostream* os) { *os << c.name; }

class PixelModes : public ::testing::TestWithParam<PixelModeCase> {};

TEST_P(PixelModes, DrawTheShape)
{
    const char* shape[] = {"X..XX", ".X..X"};
    const PixelModeCase& c = GetParam();
    std::vector<unsigned char> buffer = c.rows;
    const FT_Bitmap bm = glyph_bitmap(2, 5, c.pitch, buffer.data(), c.mode);
    FrameImage im = new_frame_image(8, 4);
    ASSERT_TRUE(im);
    blit_glyph(im, bm, 2, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 1 && y < 3;
            EXPECT_EQ(pixel(im, x, y), inside && shape[y - 1][x - 2] == 'X' ? 1 : 0) << x << "," << y;
        }
}

std::vector<unsigned char> cat2(std::vector<unsigned char> a, const std::vector<unsigned char>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const unsigned char B0[] = {255, 255, 255, 0}, B1[] = {0, 0, 0, 1}, B9[] = {0, 0, 0, 200};
std::vector<unsigned char> bgra(std::initializer_list<const unsigned char*> pixels)
{
    std::vector<unsigned char> v;
    for (const unsigned char* p : pixels)
        v.insert(v.end(), p, p + 4);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelModes,
    ::testing::Values(
        PixelModeCase{"mono", FT_PIXEL_MODE_MONO, 2, {0x98, 0xFF, 0x48, 0x07}},  // padding bits set
        PixelModeCase{"gray2", FT_PIXEL_MODE_GRAY2, 2, {0xC1, 0x80, 0x10, 0xC0}},
        PixelModeCase{"gray4", FT_PIXEL_MODE_GRAY4, 3, {0xF0, 0x01, 0x80, 0x01, 0x00, 0x10}},
        PixelModeCase{"gray", FT_PIXEL_MODE_GRAY, 6, {9, 0, 0, 1, 255, 77, 0, 7, 0, 0, 3, 77}},
        PixelModeCase{"bgra", FT_PIXEL_MODE_BGRA, 20,
                      cat2(bgra({B9, B0, B0, B1, B9}), bgra({B0, B1, B0, B0, B9}))}),
    [](const ::testing::TestParamInfo<PixelModeCase>& info) { return std::string(info.param.name); });

// blit_glyph: coverage, overlapping boxes, negative pitch, clipping.
TEST(BlitGlyph, PixelModesPitchAndClipping)
{
    FrameImage im = new_frame_image(5, 4);
    ASSERT_TRUE(im);

    // 8-bit coverage, rows 3 bytes apart: any coverage is white.
    unsigned char gray[] = {0, 9, 255, /**/ 1, 0, 0};
    const FT_Bitmap bm = glyph_bitmap(2, 3, 3, gray, FT_PIXEL_MODE_GRAY);
    blit_glyph(im, bm, 1, 1);
    EXPECT_EQ(pixel(im, 1, 1), 0);
    EXPECT_EQ(pixel(im, 2, 1), 1);
    EXPECT_EQ(pixel(im, 3, 1), 1);
    EXPECT_EQ(pixel(im, 1, 2), 1);
    EXPECT_EQ(pixel(im, 2, 2), 0);
    EXPECT_EQ(white_count(im), 3);

    // A later box's empty pixels clear what was drawn under them.
    unsigned char empty[] = {0, 0};
    const FT_Bitmap blank = glyph_bitmap(1, 2, 2, empty, FT_PIXEL_MODE_GRAY);
    blit_glyph(im, blank, 2, 1);
    EXPECT_EQ(pixel(im, 2, 1), 0);
    EXPECT_EQ(pixel(im, 3, 1), 0);
    EXPECT_EQ(white_count(im), 1);

    // 1-bit rows padded to 4 bytes, stored bottom-up (negative pitch), placed
    // half outside the frame on the top left.
    unsigned char mono[] = {0x80, 0, 0, 0, /**/ 0x60, 0, 0, 0};  // bottom row: X.., top row: .XX
    const FT_Bitmap bits = glyph_bitmap(2, 3, -4, mono, FT_PIXEL_MODE_MONO);
    FrameImage im2 = new_frame_image(5, 4);
    blit_glyph(im2, bits, -1, -1);  // only the bottom row's last two pixels land
    EXPECT_EQ(pixel(im2, 0, 0), 0);
    EXPECT_EQ(pixel(im2, 1, 0), 0);
    EXPECT_EQ(white_count(im2), 0);
    blit_glyph(im2, bits, 3, 2);  // right and bottom edges cut
    EXPECT_EQ(pixel(im2, 4, 2), 1);  // top row .XX: x 3 empty, x 4 set, x 5 outside
    EXPECT_EQ(pixel(im2, 3, 3), 1);  // bottom row X..
    EXPECT_EQ(white_count(im2), 2);
    expect_two_colour(im2);

    // 8-bit rows stored bottom-up, cut on the left and at the top.
    unsigned char gray_up[] = {0, 0, 7, /**/ 5, 5, 5};  // bottom row ..X, top row XXX
    const FT_Bitmap up = glyph_bitmap(2, 3, -3, gray_up, FT_PIXEL_MODE_GRAY);
    FrameImage im3 = new_frame_image(5, 4);
    blit_glyph(im3, up, -2, -1);  // only the bottom row's last pixel lands, at (0, 0)
    EXPECT_EQ(pixel(im3, 0, 0), 1);
    EXPECT_EQ(white_count(im3), 1);

    // Far away or without an image: nothing happens.
    blit_glyph(im2, bits, 100000, -100000);
    FrameImage none;
    blit_glyph(none, bits, 0, 0);
    EXPECT_EQ(white_count(im2), 2);
}

// The image's pixel format decides how a pixel is painted: drawn into an
// image of more bytes a pixel or another white, the title has the movie's
// pixels in the same places, each of its bytes white, the rest and the
// rows' padding black. Boxes that overlap clear each other in either.
struct FormatCase {
    const char* name;
    PixelFormat format;
    const char* font;  // null: the renderer's font
    int width, height, margin_x, margin_y;
    std::u16string text;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class OtherPixelFormats : public WithFont, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(OtherPixelFormats, SamePixelsInEveryFormat)
{
    const FormatCase& c = GetParam();
    FontHandle other = c.font != nullptr ? open_font(c.font) : nullptr;
    ASSERT_TRUE(c.font == nullptr || other != nullptr) << c.font;
    Font& f = other != nullptr ? *other : font();
    const std::vector<std::uint16_t> text = units(c.text);
    const FrameImage movie = text_frame(f, c.width, c.height, c.margin_x, c.margin_y, text.data());
    ASSERT_TRUE(movie);
    FrameImage im = new_frame_image(c.width, c.height, c.format);
    ASSERT_TRUE(im);
    ASSERT_TRUE(draw_text_frame(f, im, c.margin_x, c.margin_y, text.data(), title_length(text.data())));

    const std::size_t bytes = c.format.bytes_per_pixel;
    ASSERT_EQ(im.stride, frame_stride(static_cast<std::uint32_t>(c.width), c.format.bytes_per_pixel));
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
        const std::uint8_t* row = im.row_from_top(y);
        for (std::size_t k = 0; k < im.stride; ++k) {
            const bool white = k < c.width * bytes && pixel(movie, static_cast<int>(k / bytes), y) == 1;
            wrong += row[k] != (white ? c.format.white : 0);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(white_count(movie), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherPixelFormats,
    ::testing::Values(
        FormatCase{"three_bytes_overlapping_boxes", {3, 0xFF}, nullptr, 64, 48, 0, 0, u"WW"},
        FormatCase{"four_bytes_cut_by_the_edges", {4, 0x80}, nullptr, 321, 241, -60, -40, u"敵は"},
        FormatCase{"one_byte_other_white", {1, 0xFF}, nullptr, 161, 121, 8, 8, u"カヴロ"},
        FormatCase{"three_bytes_mono_strike", {3, 0xFF}, "/usr/share/fonts/X11/misc/18x18ja.pcf.gz", 37, 18, 0, 0,
                   u"敵敵"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A face with embedded 1-bit strikes, at a strike's size: the glyph must be
// drawn from its bits, not read as 8-bit rows.
TEST(EmbeddedBitmap, StrikeDrawsItsRealShape)
{
    const char* strike_font = "/usr/share/fonts/X11/misc/18x18ja.pcf.gz";  // xfonts-base
    ASSERT_TRUE(kt::file_exists(strike_font));
    FontHandle strike = open_font(strike_font);
    ASSERT_NE(strike, nullptr);

    FT_Library lib;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ASSERT_EQ(FT_New_Face(lib, strike_font, 0, &face), 0);
    ASSERT_GT(face->num_fixed_sizes, 0);
    const int cell = static_cast<int>(face->available_sizes[0].y_ppem >> 6);
    ASSERT_EQ(cell, 18);
    FT_Set_Pixel_Sizes(face, cell, cell);
    ASSERT_EQ(FT_Load_Char(face, 0x6575, FT_LOAD_RENDER), 0);  // 敵
    const FT_Bitmap& bm = face->glyph->bitmap;
    ASSERT_EQ(bm.pixel_mode, FT_PIXEL_MODE_MONO);

    // One character in an 18 x 18 frame without margins: the cell is the strike.
    const std::uint16_t text[] = {0x6575, 0};
    const FrameImage im = text_frame(*strike, cell, cell, 0, 0, text);
    strike.reset();
    ASSERT_TRUE(im);
    const int baseline = cell * 7 / 8;
    const int gx = face->glyph->bitmap_left, gy = baseline - face->glyph->bitmap_top;
    int set_bits = 0, differing = 0;
    for (unsigned r = 0; r < bm.rows; ++r)
        for (unsigned i = 0; i < bm.width; ++i) {
            const int bit = (bm.buffer[r * bm.pitch + i / 8] >> (7 - i % 8)) & 1;
            const int x = gx + static_cast<int>(i), y = gy + static_cast<int>(r);
            if (x < 0 || y < 0 || x >= cell || y >= cell)
                continue;
            set_bits += bit;
            differing += pixel(im, x, y) != bit;
        }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    EXPECT_GT(set_bits, 40);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(white_count(im), set_bits);
    expect_two_colour(im);
}

}  // namespace
