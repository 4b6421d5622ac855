// The renderer's drawing against a plain glyph blit, on random titles, sizes,
// margins, fonts and colours. The blit here is the whole definition of a frame's
// pixels: each glyph rendered by FreeType into its bitmap, the whole box
// copied in title order, zero pixels included, any coverage white, clipped at
// the frame's edge. The renderer may draw faster any way it likes, but not
// differently.
//
// KAVRO_DIFF_SEED and KAVRO_DIFF_CASES change the seed and the number of
// cases, to run it long by hand.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "font_match.h"
#include "raster.h"
#include "settings.h"
#include "test_support.h"
#include "timeline.h"
#include "typed_characters.h"

namespace {

// ---- The reference: FT_Load_Char with rendering and a plain blit. ----

struct FreeTypeLibrary {
    FT_Library library = nullptr;
    FreeTypeLibrary() { FT_Init_FreeType(&library); }
    ~FreeTypeLibrary() { FT_Done_FreeType(library); }
};

class ReferenceFont {
public:
    ReferenceFont(FT_Library library, const std::string& file, int index) : m_library(library)
    {
        m_face = open(file, index);
    }
    ~ReferenceFont()
    {
        for (auto& f : m_faces)
            if (f.second != nullptr)
                FT_Done_Face(f.second);
    }
    bool ok() const { return m_face != nullptr; }

    // Top-down, one byte a pixel, 0 or 1.
    std::vector<std::uint8_t> draw(int w, int h, int mx, int my, const std::vector<std::uint16_t>& text)
    {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(w) * h, 0);
        const std::int64_t n = static_cast<std::int64_t>(text.size());
        const std::int64_t e = std::min((w - 2 * static_cast<std::int64_t>(mx)) / n,
                                        (h - 2 * static_cast<std::int64_t>(my)) / n);
        if (e < 1)
            return image;
        const std::int64_t x0 = (w - n * e) / 2;
        const std::int64_t y0 = (h - e) / 2;
        const std::int64_t baseline = static_cast<std::int64_t>(static_cast<double>(e) * 0.875);
        for (std::int64_t j = 0; j < n; ++j) {
            const std::uint16_t c = text[static_cast<std::size_t>(j)];
            FT_Face face = face_for(c);
            const FT_UInt pw = static_cast<FT_UInt>(c < 0x100 ? 2 * e : e);
            if (FT_Set_Pixel_Sizes(face, pw, static_cast<FT_UInt>(e)) != 0 && face != m_face) {
                face = m_face;  // a fixed-size fallback has no glyph of this size
                FT_Set_Pixel_Sizes(face, pw, static_cast<FT_UInt>(e));
            }
            FT_Load_Char(face, c, FT_LOAD_RENDER);
            const FT_GlyphSlot slot = face->glyph;
            blit(image, w, h, slot->bitmap, x0 + j * e + slot->bitmap_left, y0 + baseline - slot->bitmap_top);
        }
        return image;
    }

private:
    static void blit(std::vector<std::uint8_t>& image, int w, int h, const FT_Bitmap& b, std::int64_t x, std::int64_t y)
    {
        if (b.buffer == nullptr)
            return;  // FreeType could not render it: nothing to copy
        for (std::int64_t r = 0; r < b.rows; ++r)
            for (std::int64_t i = 0; i < b.width; ++i) {
                if (x + i < 0 || x + i >= w || y + r < 0 || y + r >= h)
                    continue;
                const unsigned char* row = b.buffer + r * b.pitch;
                const bool ink = b.pixel_mode == FT_PIXEL_MODE_MONO ? (row[i / 8] & (0x80 >> (i % 8))) != 0 : row[i] != 0;
                image[static_cast<std::size_t>((y + r) * w + x + i)] = ink ? 1 : 0;
            }
    }

    FT_Face open(const std::string& file, int index)
    {
        const auto key = std::make_pair(file, index);
        const auto known = m_faces.find(key);
        if (known != m_faces.end())
            return known->second;
        FT_Face face = nullptr;
        if (FT_New_Face(m_library, file.c_str(), index, &face) != 0)
            face = nullptr;
        m_faces.emplace(key, face);
        return face;
    }

    // Which face draws a code is the font matching's business, not the
    // drawing's: the same rule as the renderer's.
    FT_Face face_for(std::uint16_t c)
    {
        if (FT_Get_Char_Index(m_face, c) != 0)
            return m_face;
        const FontMatch match = match_font_for_character(c);
        if (!match.found())
            return m_face;
        FT_Face other = open(match.file, match.index);
        return other != nullptr && FT_Get_Char_Index(other, c) != 0 ? other : m_face;
    }

    FT_Library m_library;
    FT_Face m_face = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> m_faces;
};

// ---- Random cases. ----

struct FontUnderTest {
    const char* family;  // as fontconfig names it
    std::string file;
    int index = 0;
};

std::string shell_line(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The installed font of that family, found as the font matching finds fonts;
// none when fontconfig gives another family for it.
FontUnderTest find_font(const char* family)
{
    FontUnderTest f{family, "", 0};
    const std::string line = shell_line(std::string("fc-match -f '%{family}\\t%{file}\\t%{index}' '") + family + "'");
    std::istringstream in(line);
    std::string families, file, index;
    if (std::getline(in, families, '\t') && std::getline(in, file, '\t') && std::getline(in, index) &&
        families.find(family) != std::string::npos) {
        f.file = file;
        f.index = std::atoi(index.c_str());
    }
    return f;
}

struct Case {
    std::vector<std::string> args;  // the command line after the program's name
    std::string describe() const
    {
        std::string s;
        for (const std::string& a : args) {
            s += " '";
            for (unsigned char ch : a) {
                if (ch >= 0x20 && ch < 0x7F && ch != '\'') {
                    s += static_cast<char>(ch);
                } else {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", ch);
                    s += hex;
                }
            }
            s += "'";
        }
        return s;
    }
};

void put_utf8(std::string& s, unsigned c)
{
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

class CaseMaker {
public:
    explicit CaseMaker(std::uint32_t seed) : m_rng(seed) {}

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

    // A title of `chars` characters, in Shift_JIS or UTF-8; from a small
    // alphabet now and then, so that characters repeat. Huge: a large frame
    // with negative margins, for glyphs larger than FreeType can render.
    Case make(int max_width, int max_height, int chars, bool huge = false)
    {
        // Mostly small frames (most titles on screen are), sometimes up to the largest.
        const bool small = !huge && uniform(0, 2) != 0;
        const int w = uniform(huge ? max_width * 3 / 5 : 1, small ? std::min(max_width, 240) : max_width);
        const int h = uniform(huge ? max_height * 3 / 5 : 1, small ? std::min(max_height, 180) : max_height);
        const bool sjis = uniform(0, 1) == 0;
        std::vector<unsigned> alphabet;
        if (uniform(0, 3) == 0)
            for (int k = uniform(1, 4); k > 0; --k)
                alphabet.push_back(character(sjis));
        std::string title;
        for (int k = 0; k < chars; ++k) {
            const unsigned c = alphabet.empty() ? character(sjis) : alphabet[static_cast<std::size_t>(uniform(0, static_cast<int>(alphabet.size()) - 1))];
            if (sjis) {
                if (c > 0xFF)
                    title += static_cast<char>(c >> 8);
                title += static_cast<char>(c & 0xFF);
            } else {
                put_utf8(title, c);
            }
        }
        if (huge)
            title = std::string(1, static_cast<char>(uniform('0', 'z')));  // set twice as wide: the largest glyphs
        const int margin_top = huge ? -35 : 60;
        return Case{{"-s", std::to_string(w) + "x" + std::to_string(h), "-x", std::to_string(uniform(-50, margin_top)), "-y",
                     std::to_string(uniform(-50, margin_top)), sjis ? "-m" : "-u", title}};
    }

private:
    // A Shift_JIS code (one or two bytes) or a code point: Latin, half-width,
    // full-width, and characters that only a fallback font has.
    unsigned character(bool sjis)
    {
        const int kind = uniform(0, sjis ? 3 : 5);
        if (kind == 0)
            return uniform(0, 9) == 0 ? '\t' : static_cast<unsigned>(uniform(0x20, 0x7E));
        if (sjis) {
            if (kind == 1)
                return static_cast<unsigned>(uniform(0xA1, 0xDF));  // half-width katakana
            // Kana, kanji, symbols; in the lead bytes that have characters.
            const int lead = uniform(0, 3) == 0 ? uniform(0xE0, 0xEA) : uniform(0x81, 0x9F);
            int trail = uniform(0x40, 0xFC);
            if (trail == 0x7F)
                ++trail;
            return static_cast<unsigned>(lead << 8 | trail);
        }
        switch (kind) {
        case 1:
            return static_cast<unsigned>(uniform(0xA1, 0x17F));  // Latin-1 and Extended-A
        case 2:
            return static_cast<unsigned>(uniform(0xFF61, 0xFF9F));
        case 3:
            return static_cast<unsigned>(uniform(0, 1) ? uniform(0x3041, 0x30FA) : uniform(0x4E00, 0x9FA0));
        case 4:
            return static_cast<unsigned>(uniform(0xFF01, 0xFF5E));
        default: {
            // Hangul, Arabic, Hebrew, Thai, arrows, dingbats: a fallback's, or nobody's.
            static const std::pair<int, int> blocks[] = {{0xAC00, 0xD7A3}, {0x0621, 0x064A}, {0x05D0, 0x05EA},
                                                          {0x0E01, 0x0E3A}, {0x2190, 0x21FF}, {0x2701, 0x27BF}};
            const auto& b = blocks[uniform(0, 5)];
            return static_cast<unsigned>(uniform(b.first, b.second));
        }
        }
    }

    std::mt19937 m_rng;
};

std::uint32_t env_number(const char* name, std::uint32_t otherwise)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? static_cast<std::uint32_t>(std::strtoul(v, nullptr, 0)) : otherwise;
}

// The first pixel where a bottom-up frame (stride bytes a row; rows outside
// [band_begin, band_end) black) differs from a top-down reference, as
// "x,y: renderer V, blit V", or empty when they agree.
std::string first_difference(const std::uint8_t* pixels, std::uint32_t band_begin, std::uint32_t band_end, int w, int h,
                             const std::vector<std::uint8_t>& reference)
{
    const std::size_t stride = frame_stride(static_cast<std::uint32_t>(w));
    for (int y = 0; y < h; ++y) {
        const std::uint32_t row = static_cast<std::uint32_t>(h - 1 - y);
        const bool in_band = pixels != nullptr && row >= band_begin && row < band_end;
        for (std::size_t x = 0; x < stride; ++x) {
            const int got = in_band ? pixels[row * stride + x] : 0;
            const int want = x < static_cast<std::size_t>(w) ? reference[static_cast<std::size_t>(y) * w + x] : 0;
            if (got != want)
                return std::to_string(x) + "," + std::to_string(y) + ": renderer " + std::to_string(got) + ", blit " +
                       std::to_string(want);
        }
    }
    return {};
}

class GlyphDiff : public ::testing::Test {
protected:
    struct Fixture {
        FontUnderTest font;
        FontHandle handle;
        std::unique_ptr<ReferenceFont> reference;
    };

    static void SetUpTestSuite()
    {
        s_library = std::make_unique<FreeTypeLibrary>();
        for (const char* family : {"IPAMincho", "Noto Serif CJK JP", "DejaVu Sans"}) {
            Fixture f{find_font(family), nullptr, nullptr};
            if (f.font.file.empty()) {
                std::printf("Font %s is not installed: its cases are skipped\n", family);
                continue;
            }
            f.handle = open_font(f.font.file.c_str(), f.font.index);
            f.reference = std::make_unique<ReferenceFont>(s_library->library, f.font.file, f.font.index);
            if (f.handle == nullptr || !f.reference->ok()) {
                std::printf("Font %s (%s) does not open: its cases are skipped\n", family, f.font.file.c_str());
                continue;
            }
            s_fonts.push_back(std::move(f));
        }
    }
    static void TearDownTestSuite()
    {
        s_fonts.clear();
        s_library.reset();
    }

    void SetUp() override
    {
        if (s_fonts.empty())
            GTEST_SKIP() << "none of the fonts is installed";
        m_seed = env_number("KAVRO_DIFF_SEED", 20261215);
    }

    // Parses the case's command line as the renderer does.
    static RenderSettings settings_of(const Case& c)
    {
        std::vector<const char*> argv{"kavroavi2"};
        for (const std::string& a : c.args)
            argv.push_back(a.c_str());
        RenderSettings s{};
        parse_command_line(s, static_cast<int>(argv.size()), argv.data());
        return s;
    }

    // Reports the first difference of a case; false when there was one.
    bool agree(const std::string& where, const std::string& difference, int k, const Fixture& f, const Case& c)
    {
        if (difference.empty())
            return true;
        if (++m_failures <= 10)
            ADD_FAILURE() << (m_random ? "seed " + std::to_string(m_seed) + " " : std::string()) << "case " << k << ", font " << f.font.family << ",\n  kavroavi2"
                          << c.describe() << "\n  " << where << ": first differing pixel " << difference;
        return false;
    }

    // The case's whole title, drawn fresh and (when reused) over another
    // title's image blackened; false when either differs from the blit.
    bool same_whole_title(const Fixture& f, const Case& c, int k, bool reused)
    {
        const RenderSettings s = settings_of(c);
        const std::vector<std::uint16_t> text = units_of(s.title);
        if (text.empty() || text.size() > MAX_TITLE_UNITS)
            return true;  // refused by the renderer: no frames to compare
        const std::vector<std::uint8_t> want = f.reference->draw(s.width, s.height, s.margin_x, s.margin_y, text);
        const int n = static_cast<int>(text.size());
        FrameImage fresh = new_frame_image(s.width, s.height);
        if (!draw_text_frame(*f.handle, fresh, s.margin_x, s.margin_y, s.title, n))
            return agree("whole title", "no image", k, f, c);
        if (!agree("whole title", first_difference(fresh.pixels.get(), 0, s.height, s.width, s.height, want), k, f, c))
            return false;
        if (!reused)
            return true;
        if (!m_used || m_used.width != s.width || m_used.height != s.height)
            m_used = new_frame_image(s.width, s.height);
        std::fill(m_used.pixels.get(), m_used.pixels.get() + m_used.stride * s.height, 0);
        if (!draw_text_frame(*f.handle, m_used, s.margin_x, s.margin_y, s.title, n))
            return agree("whole title, reused image", "not drawn", k, f, c);
        return agree("whole title, reused image", first_difference(m_used.pixels.get(), 0, s.height, s.width, s.height, want), k, f, c);
    }

    static std::vector<std::uint16_t> units_of(const std::uint16_t* title)
    {
        return std::vector<std::uint16_t>(title, title + title_length(title));
    }

    static std::unique_ptr<FreeTypeLibrary> s_library;
    static std::vector<Fixture> s_fonts;
    std::uint32_t m_seed = 0;
    bool m_random = false;  // the cases come from the seed
    int m_failures = 0;
    FrameImage m_used;  // an image that served before
};
std::unique_ptr<FreeTypeLibrary> GlyphDiff::s_library;
std::vector<GlyphDiff::Fixture> GlyphDiff::s_fonts;

// Whole titles, drawn into a fresh image and into one that served before.
TEST_F(GlyphDiff, WholeTitles)
{
    const int cases = static_cast<int>(env_number("KAVRO_DIFF_CASES", 600));
    CaseMaker make(m_seed);
    m_random = true;
    int differing = 0;
    for (int k = 0; k < cases; ++k) {
        const bool huge = k % 20 == 0;
        const Case c = make.make(1000, 800, huge ? 1 : make.uniform(0, 3) == 0 ? make.uniform(1, 99) : make.uniform(1, 12), huge);
        differing += !same_whole_title(s_fonts[static_cast<std::size_t>(k) % s_fonts.size()], c, k, k % 4 == 0);
    }
    if (differing > 0)
        ADD_FAILURE() << differing << " of " << cases << " cases differ (seed " << m_seed << ")";
    std::printf("%d cases, seed %u\n", cases, static_cast<unsigned>(m_seed));
}

// Glyphs so large that FreeType's rasteriser gives up on them ('e' of DejaVu
// Sans, '1' of Noto Serif CJK at these sizes): no bitmap, nothing drawn, not
// even their box cleared.
TEST_F(GlyphDiff, GlyphsTooLargeToRender)
{
    int k = 0;
    for (const Fixture& f : s_fonts)
        for (const char* title : {"e", "1", "Ae1", "W1e"})
            same_whole_title(f, Case{{"-s", "2000x1600", "-x", "-50", "-y", "-50", "-u", title}}, k++, false);
}
// FreeType's coverage depends a little on where the outline lies, not only
// on its shape: drawn anywhere but where the bitmap has it, a few pixels of
// faint coverage come out 0 in one and not in the other ('@' of DejaVu Sans
// at 48 and 51 pixels).
TEST_F(GlyphDiff, FaintPixels)
{
    int k = 0;
    for (const Fixture& f : s_fonts)
        for (int e = 40; e <= 60; ++e)
            for (const char* title : {"@", "&g", "S\xEF\xBC\xA0"})
                same_whole_title(f, Case{{"-s", std::to_string(e) + "x" + std::to_string(e), "-x", "0", "-y", "0", "-u", title}},
                                 k++, false);
}

// Every frame of whole movies, as the movie writer takes them: the typed
// characters drawn ahead by the drawing thread, or on demand once it has
// stopped, and those typed again painted from the runs kept for them.
TEST_F(GlyphDiff, TypedAndHeldFrames)
{
    const int cases = static_cast<int>(env_number("KAVRO_DIFF_CASES", 600)) / 10;
    CaseMaker make(m_seed ^ 0x5EED);
    m_random = true;
    int differing = 0;
    for (int k = 0; k < cases; ++k) {
        const Fixture& f = s_fonts[static_cast<std::size_t>(k) % s_fonts.size()];
        const Case c = make.make(600, 450, make.uniform(1, 12));
        const RenderSettings s = settings_of(c);
        const std::vector<std::uint16_t> text = units_of(s.title);
        if (text.empty())
            continue;
        std::map<std::uint16_t, std::vector<std::uint8_t>> alone;
        const auto character = [&](std::uint16_t code) -> const std::vector<std::uint8_t>& {
            auto it = alone.find(code);
            if (it == alone.end())
                it = alone.emplace(code, f.reference->draw(s.width, s.height, s.margin_x, s.margin_y, {code})).first;
            return it->second;
        };
        const std::vector<std::uint8_t> whole = f.reference->draw(s.width, s.height, s.margin_x, s.margin_y, text);
        const std::vector<std::uint8_t> black(static_cast<std::size_t>(s.width) * s.height, 0);

        bool same = true;
        TitleTimeline timeline(s, *f.handle);
        for (int i = 0; i < frame_count(static_cast<int>(text.size())) && same; ++i) {
            const FramePicture p = timeline.frame_image(i);
            ASSERT_TRUE(p.made);
            const FrameShows shows = frame_kind(i, static_cast<int>(text.size()));
            const std::vector<std::uint8_t>& want = shows.kind == FrameKind::blank          ? black
                                                    : shows.kind == FrameKind::whole_title ? whole
                                                                                           : character(text[static_cast<std::size_t>(shows.character)]);
            same = agree("frame " + std::to_string(i), first_difference(p.pixels, p.band_begin, p.band_end, s.width, s.height, want), k, f, c);
        }

        // No room to draw ahead: the thread stops at once and the rest is drawn on demand.
        TypedCharacters typed(s, *f.handle, static_cast<int>(text.size()), 0);
        typed.finish();
        for (int j = 0; j < static_cast<int>(text.size()) && same; ++j) {
            const std::shared_ptr<const CharacterRuns> runs = typed.take(j);
            ASSERT_NE(runs, nullptr);
            std::vector<std::uint8_t> painted(frame_stride(s.width) * s.height, 0);
            for (const WhiteRun& r : runs->runs)
                std::fill(painted.begin() + r.row * frame_stride(s.width) + r.begin,
                          painted.begin() + r.row * frame_stride(s.width) + r.end, 1);
            same = agree("character " + std::to_string(j) + " on demand",
                         first_difference(painted.data(), 0, s.height, s.width, s.height, character(text[static_cast<std::size_t>(j)])), k, f, c);
        }
        differing += !same;
    }
    if (differing > 0)
        ADD_FAILURE() << differing << " of " << cases << " movies differ (seed " << m_seed << ")";
    std::printf("%d movies, seed %u\n", cases, static_cast<unsigned>(m_seed));
}

// ---- Colours and fonts by name, the renderer run whole. ----

// Colours as the command line may name them, with the values CSS gives them.
struct ColourWord {
    const char* word;
    std::uint32_t rgb;
};
constexpr ColourWord SOME_COLOURS[] = {{"red", 0xFF0000}, {"Navy", 0x000080}, {"gold", 0xFFD700}, {"WHITE", 0xFFFFFF},
                                       {"black", 0x000000}, {"teal", 0x008080}, {"Grey", 0x808080}, {"orange", 0xFFA500}};

// A colour's word: a name, "#rrggbb" or "#rgb", in either case; rgb its value.
std::string colour_word(CaseMaker& make, std::uint32_t& rgb)
{
    const int kind = make.uniform(0, 2);
    if (kind == 0) {
        const ColourWord& c = SOME_COLOURS[make.uniform(0, static_cast<int>(std::size(SOME_COLOURS)) - 1)];
        rgb = c.rgb;
        return c.word;
    }
    const char* digits = make.uniform(0, 1) ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string word = "#";
    rgb = 0;
    for (int k = 0; k < (kind == 1 ? 6 : 3); ++k) {
        const int d = make.uniform(0, 15);
        word += digits[d];
        rgb = kind == 1 ? rgb << 4 | static_cast<std::uint32_t>(d) : rgb << 8 | static_cast<std::uint32_t>(d * 0x11);
    }
    return word;
}

// Whole movies made by the renderer with a font named by its family or its
// file and two colours, every frame of the file read back as RGB through
// its palette and compared byte for byte with the blit in those colours.
TEST_F(GlyphDiff, ColouredMoviesInFontsByName)
{
    const int cases = std::max(1, static_cast<int>(env_number("KAVRO_DIFF_CASES", 600)) / 20);
    CaseMaker make(m_seed ^ 0xC01005);
    m_random = true;
    kt::ScratchDir dir;
    dir.provide_clips();  // and no "msmincho.ttc": the font is always named
    int differing = 0;
    for (int k = 0; k < cases; ++k) {
        const Fixture& f = s_fonts[static_cast<std::size_t>(k) % s_fonts.size()];
        Case c = make.make(240, 180, make.uniform(1, 10));
        const RenderSettings s = settings_of(c);
        const std::vector<std::uint16_t> text = units_of(s.title);
        if (text.empty() || text.size() > MAX_TITLE_UNITS)
            continue;
        std::uint32_t background = 0, ink = 0;
        c.args.insert(c.args.end(), {"--background", colour_word(make, background), "--text-colour",
                                     colour_word(make, ink), "--font", k % 3 == 2 ? f.font.file : f.font.family,
                                     "-o", "movie.avi"});
        const kt::RunResult run = kt::run_renderer_in(dir.path(), c.args);
        if (run.exit_code != 0) {
            differing += !agree("the run", run.out, k, f, c);
            continue;
        }
        const kt::Bytes movie = kt::read_whole(dir / "movie.avi");

        // The file as AVI lays it out: the palette in the bitmap header, then
        // from the first chunk on each frame's sound (a fifth of a second of
        // 11025 Hz 16-bit mono) and picture, each behind an 8-byte header.
        const std::size_t stride = frame_stride(static_cast<std::uint32_t>(s.width));
        const std::size_t picture = stride * static_cast<std::size_t>(s.height);
        const std::size_t frame_chunks = 8 + 4410 + 8 + picture;
        const int n = static_cast<int>(text.size());
        if (movie.size() < 4096 + static_cast<std::size_t>(frame_count(n)) * frame_chunks) {
            differing += !agree("the file", "too short", k, f, c);
            continue;
        }
        const auto palette = [&](std::uint8_t index) { return kt::u32_at(movie, 212 + 4 * static_cast<std::size_t>(index)); };

        std::map<std::uint16_t, std::vector<std::uint8_t>> alone;
        const std::vector<std::uint8_t> whole = f.reference->draw(s.width, s.height, s.margin_x, s.margin_y, text);
        const std::vector<std::uint8_t> black(static_cast<std::size_t>(s.width) * s.height, 0);
        bool same = true;
        for (int i = 0; i < frame_count(n) && same; ++i) {
            const FrameShows shows = frame_kind(i, n);
            const std::vector<std::uint8_t>* want = &black;
            if (shows.kind == FrameKind::whole_title) {
                want = &whole;
            } else if (shows.kind == FrameKind::one_character) {
                const std::uint16_t code = text[static_cast<std::size_t>(shows.character)];
                auto it = alone.find(code);
                if (it == alone.end())
                    it = alone.emplace(code, f.reference->draw(s.width, s.height, s.margin_x, s.margin_y, {code})).first;
                want = &it->second;
            }
            const std::size_t at = 4096 + static_cast<std::size_t>(i) * frame_chunks + 8 + 4410 + 8;
            for (int y = 0; y < s.height && same; ++y)
                for (int x = 0; x < s.width && same; ++x) {
                    const std::uint32_t got = palette(movie[at + static_cast<std::size_t>(s.height - 1 - y) * stride + static_cast<std::size_t>(x)]);
                    const std::uint32_t expected = (*want)[static_cast<std::size_t>(y) * s.width + x] != 0 ? ink : background;
                    if (got != expected) {
                        char line[96];
                        std::snprintf(line, sizeof line, "%d,%d: renderer #%06X, blit #%06X", x, y, got, expected);
                        same = agree("frame " + std::to_string(i), line, k, f, c);
                    }
                }
        }
        differing += !same;
    }
    if (differing > 0)
        ADD_FAILURE() << differing << " of " << cases << " movies differ (seed " << m_seed << ")";
    std::printf("%d coloured movies, seed %u\n", cases, static_cast<unsigned>(m_seed));
}

}  // namespace
