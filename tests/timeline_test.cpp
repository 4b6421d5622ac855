// What each frame shows and where the clips sit in the soundtrack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "timeline.h"
#include "raster.h"

namespace {

// Clips whose every byte is recognisable: short 0x11.., long counts up.
std::vector<std::uint8_t> short_clip()
{
    return std::vector<std::uint8_t>(SHORT_CLIP_BYTES, 0x11);
}
std::vector<std::uint8_t> long_clip()
{
    std::vector<std::uint8_t> c(LONG_CLIP_BYTES);
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = static_cast<std::uint8_t>(1 + i % 251);
    return c;
}

struct TimelineCase {
    int n;
    int frames;
    std::size_t long_clip_at;  // byte offset in the soundtrack
};

void PrintTo(const TimelineCase& c, std::ostream* os) { *os << "n=" << c.n; }

class Timeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(Timeline, FramesAndSoundtrack)
{
    const auto [n, frames, long_at] = GetParam();
    ASSERT_EQ(frame_count(n), frames);

    for (int i = 0; i < frames; ++i) {
        const FrameShows s = frame_kind(i, n);
        if (i < 5 || i >= n + 25)
            EXPECT_EQ(s.kind, FrameKind::blank) << i;
        else if (i < n + 5)
            EXPECT_TRUE(s.kind == FrameKind::one_character && s.character == i - 5) << i;
        else
            EXPECT_EQ(s.kind, FrameKind::whole_title) << i;
    }

    // The sound of every frame in a row, as the movie plays it.
    const auto sc = short_clip(), lc = long_clip();
    std::vector<std::uint8_t> track;
    for (int i = 0; i < frames; ++i) {
        const std::uint8_t* sound = frame_sound(i, n, sc.data(), lc.data());
        track.insert(track.end(), sound, sound + TITLE_MOVIE.frame_audio_bytes());
    }
    EXPECT_EQ(long_at, static_cast<std::size_t>(n + 5) * TITLE_MOVIE.frame_audio_bytes());
    for (std::size_t b = 0; b < track.size(); ++b) {
        const std::size_t frame = b / TITLE_MOVIE.frame_audio_bytes();
        std::uint8_t want = 0;  // the first and last five frames stay silent
        if (frame >= 5 && frame < static_cast<std::size_t>(n) + 5)
            want = 0x11;
        else if (b >= long_at && b < long_at + LONG_CLIP_BYTES)
            want = lc[b - long_at];
        ASSERT_EQ(track[b], want) << "byte " << b << " frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Timeline,
                         ::testing::Values(TimelineCase{1, 31, 26460},    // frames 6-25 under the long clip
                                           TimelineCase{3, 33, 35280},    // "ABC": 8 x 4410
                                           TimelineCase{99, 129, 458640}  // 25.8 s
                                           ));

// The timeline's pictures: blank frames black, typing frames one character,
// the hold the whole title; kept or shared while the title shows them again.
class TimelineImages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_font = open_font(KAVRO_TEST_FONT);
        ASSERT_NE(s_font, nullptr);
        s_own_font = open_font(KAVRO_TEST_FONT);
        ASSERT_NE(s_own_font, nullptr);
    }
    static void TearDownTestSuite()
    {
        s_font.reset();
        s_own_font.reset();
    }
    // The timelines' font, which their drawing threads use while the test
    // runs, and the test's own for the pictures it expects.
    static FontHandle s_font;
    static FontHandle s_own_font;

    // The pixel block the writer stores for a picture (empty without one). The
    // band must be tight: its first and last rows hold something white. A small
    // frame is written whole, so the rows outside the band must be black too
    // (images are reused from frame to frame).
    static std::vector<std::uint8_t> stored(const FramePicture& p, const RenderSettings& s)
    {
        if (!p.made)
            return {};
        const std::size_t stride = frame_stride(static_cast<std::uint32_t>(s.width));
        std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(s.height), 0);
        EXPECT_LE(p.band_begin, p.band_end);
        EXPECT_LE(p.band_end, static_cast<std::uint32_t>(s.height));
        if (p.pixels != nullptr) {
            const auto black_rows = [&](std::uint32_t from, std::uint32_t to) {
                return std::all_of(p.pixels + from * stride, p.pixels + to * stride, [](std::uint8_t v) { return v == 0; });
            };
            EXPECT_TRUE(black_rows(0, p.band_begin) && black_rows(p.band_end, static_cast<std::uint32_t>(s.height)));
        }
        if (p.band_end > p.band_begin) {
            std::copy(p.pixels + p.band_begin * stride, p.pixels + p.band_end * stride, pixels.begin() + p.band_begin * stride);
            const auto white = [&](std::uint32_t row) {
                return std::any_of(p.pixels + row * stride, p.pixels + (row + 1) * stride, [](std::uint8_t v) { return v != 0; });
            };
            EXPECT_TRUE(white(p.band_begin) && white(p.band_end - 1)) << p.band_begin << ".." << p.band_end;
        }
        return pixels;
    }
    static std::vector<std::uint8_t> draw(const RenderSettings& s, std::vector<std::uint16_t> text)
    {
        text.push_back(0);
        FrameImage im = new_frame_image(s.width, s.height);
        EXPECT_TRUE(draw_text_frame(*s_own_font, im, s.margin_x, s.margin_y, text.data(), title_length(text.data())));
        return std::vector<std::uint8_t>(im.pixels.get(), im.pixels.get() + im.stride * static_cast<std::size_t>(im.height));
    }
    static std::vector<std::uint8_t> black(const RenderSettings& s)
    {
        return std::vector<std::uint8_t>(frame_stride(static_cast<std::uint32_t>(s.width)) * static_cast<std::size_t>(s.height), 0);
    }
};

FontHandle TimelineImages::s_font;
FontHandle TimelineImages::s_own_font;

TEST_F(TimelineImages, EachFrameShowsWhatItShould)
{
    RenderSettings s{};
    s.width = 161;  // rows padded to 164 bytes
    s.height = 120;
    s.margin_x = 8;
    s.margin_y = 6;
    // "A" and "B" come back after other characters: kept, then painted, "B"
    // over "A"; the last "B" twice in a row.
    const std::uint16_t title[] = {u'A', u'敵', u'B', u'A', u'B', u'B', 0};
    std::memcpy(s.title, title, sizeof title);
    const auto sc = short_clip(), lc = long_clip();
    TitleTimeline timeline(s, *s_font);
    timeline.use_clips(sc.data(), lc.data());
    ASSERT_EQ(frame_count(title_length(s.title)), 36);

    const auto blank = black(s);
    const auto a = draw(s, {u'A'});
    const auto b = draw(s, {u'B'});
    const auto enemy = draw(s, {u'敵'});
    const auto whole = draw(s, {u'A', u'敵', u'B', u'A', u'B', u'B'});
    ASSERT_NE(a, blank);
    ASSERT_NE(a, b);
    ASSERT_NE(a, enemy);
    ASSERT_NE(whole, a);
    const std::vector<const std::vector<std::uint8_t>*> expected = {
        &blank, &blank, &blank, &blank, &blank, &a, &enemy, &b, &a, &b, &b};
    for (int i = 0; i < frame_count(title_length(s.title)); ++i) {
        const auto* want = i < 11 ? expected[i] : i < 31 ? &whole : &blank;
        ASSERT_EQ(stored(timeline.frame_image(i), s), *want) << "frame " << i;
        EXPECT_EQ(timeline.frame_audio(i), frame_sound(i, 6, sc.data(), lc.data()));
    }
}

TEST_F(TimelineImages, OneCharacterTitleHoldsTheSamePicture)
{
    RenderSettings s{};
    s.width = 64;
    s.height = 48;
    const std::uint16_t title[] = {u'敵', 0};
    std::memcpy(s.title, title, sizeof title);
    TitleTimeline timeline(s, *s_font);
    ASSERT_EQ(frame_count(title_length(s.title)), 31);
    const auto typed = stored(timeline.frame_image(5), s);
    EXPECT_EQ(typed, draw(s, {u'敵'}));
    for (int i = 6; i < 26; ++i)
        ASSERT_EQ(stored(timeline.frame_image(i), s), typed) << i;
    EXPECT_EQ(stored(timeline.frame_image(26), s), black(s));
}

// Margins that leave no room: every picture is black, and made.
TEST_F(TimelineImages, NoRoomGivesBlackPictures)
{
    RenderSettings s{};
    s.width = 40;
    s.height = 30;
    s.margin_x = 20;
    const std::uint16_t title[] = {u'A', u'B', 0};
    std::memcpy(s.title, title, sizeof title);
    TitleTimeline timeline(s, *s_font);
    for (int i = 0; i < frame_count(title_length(s.title)); ++i)
        ASSERT_EQ(stored(timeline.frame_image(i), s), black(s)) << i;
}

// The characters drawn ahead are the characters drawn alone, however far the
// drawing may run ahead (nothing ahead: it waits for every take), with
// repeated frames passed over, and after the drawing is stopped half-way.
TEST_F(TimelineImages, TypedCharactersAreDrawnAsAlone)
{
    RenderSettings s{};
    s.width = 161;
    s.height = 120;
    s.margin_x = 8;
    s.margin_y = 6;
    const std::u16string title = u"A敵BABBカヴロの敵はカヴロA";
    std::copy(title.begin(), title.end(), s.title);
    const int n = static_cast<int>(title.size());
    const auto same = [](const std::vector<WhiteRun>& a, const std::vector<WhiteRun>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const WhiteRun& x, const WhiteRun& y) {
            return x.row == y.row && x.begin == y.begin && x.end == y.end;
        });
    };
    for (const std::size_t budget : {std::size_t{0}, RUNS_AHEAD_BUDGET}) {
        for (const int stop_at : {n, n / 2}) {
            TypedCharacters typed(s, *s_font, n, budget);
            for (int k = 0; k < n; ++k) {
                if (k > 0 && title[k] == title[k - 1])
                    continue;  // the timeline shows the frame before again
                if (k == stop_at)
                    typed.finish();
                const auto runs = typed.take(k);
                ASSERT_NE(runs, nullptr) << k;
                std::vector<WhiteRun> alone;
                ASSERT_TRUE(draw_character_runs(*s_own_font, s.width, s.height, s.margin_x, s.margin_y, title[k], alone));
                EXPECT_TRUE(same(runs->runs, alone)) << "budget " << budget << ", character " << k;
                ASSERT_FALSE(alone.empty());
                const auto rows = std::minmax_element(alone.begin(), alone.end(),
                                                      [](const WhiteRun& a, const WhiteRun& b) { return a.row < b.row; });
                EXPECT_EQ(runs->band_begin, rows.first->row);
                EXPECT_EQ(runs->band_end, rows.second->row + 1);
            }
            EXPECT_EQ(typed.take(0), nullptr);  // taken already
        }
    }
}

// Frames passed over while the drawing is ahead by nothing at all: taking
// every other character of a title, over and over, must never leave the
// drawing waiting for room that only the passed-over frames hold.
TEST_F(TimelineImages, PassingOverFramesNeverStallsTheDrawing)
{
    RenderSettings s{};
    s.width = 64;
    s.height = 48;
    const std::u16string title = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    std::copy(title.begin(), title.end(), s.title);
    const int n = static_cast<int>(title.size());
    for (int round = 0; round < 200; ++round) {
        TypedCharacters typed(s, *s_font, n, 0);
        for (int k = round % 2; k < n; k += 2)
            ASSERT_NE(typed.take(k), nullptr) << "round " << round << ", character " << k;
    }
}

}  // namespace
