// What each frame shows and where the clips sit in the soundtrack.
#include <gtest/gtest.h>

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

    std::vector<std::uint8_t> track(static_cast<std::size_t>(frames) * FRAME_AUDIO_BYTES, 0);
    const auto sc = short_clip(), lc = long_clip();
    compose_soundtrack(track.data(), frames, n, sc.data(), lc.data());
    EXPECT_EQ(long_at, static_cast<std::size_t>(n + 5) * FRAME_AUDIO_BYTES);
    for (std::size_t b = 0; b < track.size(); ++b) {
        const std::size_t frame = b / FRAME_AUDIO_BYTES;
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

// The timeline's images: blank frames black, typing frames one character,
// the hold the whole title; shared while consecutive frames look the same.
class TimelineImages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_font = open_font(KAVRO_TEST_FONT);
        ASSERT_NE(s_font, nullptr);
    }
    static void TearDownTestSuite() { s_font.reset(); }
    static FontHandle s_font;

    static std::vector<std::uint8_t> copy(const std::uint8_t* image, const RenderSettings& s)
    {
        return image ? std::vector<std::uint8_t>(image, image + frame_image_size(s.width, s.height))
                     : std::vector<std::uint8_t>();
    }
    static std::vector<std::uint8_t> draw(const RenderSettings& s, std::vector<std::uint16_t> text)
    {
        text.push_back(0);
        FrameImage im = render_text_frame(*s_font, s.width, s.height, s.margin_x, s.margin_y, text.data());
        return copy(im.get(), s);
    }
};

FontHandle TimelineImages::s_font;

TEST_F(TimelineImages, EachFrameShowsWhatItShould)
{
    RenderSettings s{};
    s.width = 160;
    s.height = 120;
    s.margin_x = 8;
    s.margin_y = 6;
    const std::uint16_t title[] = {u'A', u'敵', u'A', 0};
    std::memcpy(s.title, title, sizeof title);
    std::vector<std::uint8_t> soundtrack(frame_count(3) * FRAME_AUDIO_BYTES, 0);
    TitleTimeline timeline(s, soundtrack.data(), *s_font);
    ASSERT_EQ(timeline.frames(), 33);

    const auto blank = copy(new_frame_image(160, 120).get(), s);
    const auto a = draw(s, {u'A'});
    const auto enemy = draw(s, {u'敵'});
    const auto whole = draw(s, {u'A', u'敵', u'A'});
    ASSERT_NE(a, blank);
    ASSERT_NE(a, enemy);
    ASSERT_NE(whole, a);
    const std::vector<const std::vector<std::uint8_t>*> expected = {
        &blank, &blank, &blank, &blank, &blank, &a, &enemy, &a};
    for (int i = 0; i < timeline.frames(); ++i) {
        const auto* want = i < 8 ? expected[i] : i < 28 ? &whole : &blank;
        ASSERT_EQ(copy(timeline.frame_image(i), s), *want) << "frame " << i;
        EXPECT_EQ(timeline.frame_audio(i), soundtrack.data() + i * FRAME_AUDIO_BYTES);
    }
}

TEST_F(TimelineImages, OneCharacterTitleHoldsTheSamePicture)
{
    RenderSettings s{};
    s.width = 64;
    s.height = 48;
    const std::uint16_t title[] = {u'敵', 0};
    std::memcpy(s.title, title, sizeof title);
    std::vector<std::uint8_t> soundtrack(frame_count(1) * FRAME_AUDIO_BYTES, 0);
    TitleTimeline timeline(s, soundtrack.data(), *s_font);
    ASSERT_EQ(timeline.frames(), 31);
    const auto typed = copy(timeline.frame_image(5), s);
    EXPECT_EQ(typed, draw(s, {u'敵'}));
    for (int i = 6; i < 26; ++i)
        ASSERT_EQ(copy(timeline.frame_image(i), s), typed) << i;
    EXPECT_EQ(copy(timeline.frame_image(26), s), copy(new_frame_image(64, 48).get(), s));
}

}  // namespace
