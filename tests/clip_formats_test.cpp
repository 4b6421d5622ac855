// Clips in the formats users make them in, through the renderer: the movie's
// sound has each clip's pitch, level and length, and silence after it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "avi_reader.h"
#include "test_support.h"

namespace {

constexpr int RATE = 11025;
constexpr int FRAME = 2205;                         // samples a frame
constexpr double SHORT_TONE = 880, LONG_TONE = 440;
constexpr double LONG_SECONDS = 3;                   // of the 4 s the movie holds
constexpr double LEVEL = 0.5;                        // of full scale, in every clip

// The frequency with the most energy, from a Hann-windowed FFT with the
// signal padded to a quarter of a hertz a bin or finer.
double dominant_frequency(const std::vector<double>& signal)
{
    std::size_t n = 1;
    while (n < signal.size() || n < static_cast<std::size_t>(RATE * 4))
        n <<= 1;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < signal.size(); ++i)
        a[i] = signal[i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(signal.size())));
    for (std::size_t i = 1, j = 0; i < n; ++i) {  // bit reversal
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::size_t best = 1;
    for (std::size_t k = 1; k < n / 2; ++k)
        if (std::abs(a[k]) > std::abs(a[best]))
            best = k;
    return static_cast<double>(best) * RATE / static_cast<double>(n);
}

double peak(const std::vector<double>& s)
{
    double p = 0;
    for (double v : s)
        p = std::max(p, std::abs(v));
    return p;
}

double rms(const std::vector<double>& s)
{
    double sum = 0;
    for (double v : s)
        sum += v * v;
    return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

struct ClipFormat {
    std::string name;
    std::string ffmpeg;     // output options of both clips; empty: built by hand below
    int rate = 44100;
    int channels = 1;
    double tail = 0.03;     // seconds past the clip's end that may still sound (filter ringing)
};

void PrintTo(const ClipFormat& c, std::ostream* os) { *os << c.name; }

std::vector<ClipFormat> formats()
{
    std::vector<ClipFormat> all;
    const std::pair<const char*, const char*> samples[] = {
        {"u8", "-c:a pcm_u8"}, {"s16", "-c:a pcm_s16le"}, {"s24", "-c:a pcm_s24le"}, {"f32", "-c:a pcm_f32le"}};
    for (int channels : {1, 2})
        for (const auto& [sample, codec] : samples)
            for (int rate : {11025, 22050, 44100, 48000})
                all.push_back({std::string(channels == 1 ? "mono_" : "stereo_") + sample + "_" + std::to_string(rate),
                               std::string(codec) + " -f wav", rate, channels});
    all.push_back({"alaw", "-c:a pcm_alaw -f wav", 8000, 1});
    all.push_back({"ulaw_stereo", "-c:a pcm_mulaw -f wav", 22050, 2});
    // ADPCM comes in blocks: the last one is filled up to its end.
    all.push_back({"ima_adpcm", "-c:a adpcm_ima_wav -f wav", 22050, 1, 0.1});
    all.push_back({"s32_96000_stereo", "-c:a pcm_s32le -f wav", 96000, 2});  // 24 and 32 bits: WAVE_FORMAT_EXTENSIBLE
    all.push_back({"flac", "-c:a flac -f flac", 44100, 2});
    all.push_back({"ogg_vorbis", "-c:a libvorbis -q:a 6 -f ogg", 44100, 2});
    all.push_back({"aiff", "-c:a pcm_s16be -f aiff", 22050, 1});
    all.push_back({"odd_chunk_with_pad_byte", "", 11025, 1});
    all.push_back({"short_data_then_list", "", 11025, 1});
    all.push_back({"written_to_a_pipe", "", 11025, 1});
    return all;
}

using kt::Bytes;

Bytes pcm16(double tone, double seconds)
{
    Bytes b;
    const int n = static_cast<int>(seconds * RATE);
    for (int i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(LEVEL * 32767 * std::sin(2 * M_PI * tone * i / RATE))));
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
    }
    return b;
}

// The movie's own format, in WAVE files that are valid but unusual.
Bytes hand_made(const std::string& name, double tone, double seconds)
{
    using kt::cat, kt::chunk, kt::text, kt::u32;
    const Bytes fmt = chunk("fmt ", cat({{1, 0, 1, 0}, u32(RATE), u32(2 * RATE), {2, 0, 16, 0}}));
    const Bytes data = chunk("data", pcm16(tone, seconds));
    Bytes chunks;
    if (name == "odd_chunk_with_pad_byte")  // a 3-byte chunk, then its pad byte
        chunks = cat({fmt, text("note"), u32(3), text("abc"), {0}, data});
    else if (name == "short_data_then_list")  // loud text after the samples
        chunks = cat({fmt, data, chunk("LIST", cat({text("INFO"), chunk("ICMT", Bytes(4000, 0x7F))}))});
    else  // sizes a writer could not go back and fill in
        chunks = cat({fmt, text("data"), u32(0xFFFFFFFF), pcm16(tone, seconds)});
    const std::uint32_t riff_size = name == "written_to_a_pipe" ? 0xFFFFFFFF : static_cast<std::uint32_t>(chunks.size() + 4);
    return cat({text("RIFF"), u32(riff_size), text("WAVE"), chunks});
}

class ClipFormats : public ::testing::TestWithParam<ClipFormat> {};

TEST_P(ClipFormats, MovieHasTheClipsPitchLevelAndLength)
{
    const ClipFormat& c = GetParam();
    kt::ScratchDir dir;
    dir.provide_font();
    if (c.ffmpeg.empty()) {
        kt::write_file(dir / "kavro5.wav", hand_made(c.name, SHORT_TONE, 0.2));
        kt::write_file(dir / "kavro6.wav", hand_made(c.name, LONG_TONE, LONG_SECONDS));
    } else {
        // The tone on the left (or only) channel, silence on the right: a
        // mix-down halves the level.
        const std::string right = c.channels == 2 ? "|0" : "";
        auto tone = [&](double f, double seconds) {
            char s[160];
            std::snprintf(s, sizeof s, "-f lavfi -i 'aevalsrc=%g*sin(2*PI*%g*t)%s:s=%d:d=%g'", LEVEL * (c.channels == 2 ? 2 : 1),
                          f, right.c_str(), c.rate, seconds);
            return std::string(s);
        };
        const std::string cmd = "cd '" + dir.path() + "' && ffmpeg -nostdin -loglevel error -y " + tone(SHORT_TONE, 0.2) +
                                " " + tone(LONG_TONE, LONG_SECONDS) + " -map 0 " + c.ffmpeg + " kavro5.wav -map 1 " +
                                c.ffmpeg + " kavro6.wav 2>&1";
        const kt::RunResult made = kt::run_shell(cmd);
        ASSERT_EQ(made.exit_code, 0) << cmd << "\n" << made.out;
    }

    const kt::RunResult run = kt::run_renderer_in(dir.path(), {"-u", "A", "-s", "160x120", "-o", "m.avi"});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> movie(std::fopen((dir / "m.avi").c_str(), "rb"), std::fclose);
    ASSERT_NE(movie, nullptr);
    AviMovieInfo info;
    ASSERT_EQ(read_avi_movie(movie.get(), info), 0);
    std::vector<std::uint8_t> pcm;
    ASSERT_EQ(read_avi_audio(movie.get(), info, pcm), 0);
    ASSERT_EQ(pcm.size(), 31u * FRAME * 2);
    std::vector<double> s(pcm.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8) / 32768.0;
    auto part = [&](double from, double to) {  // seconds from the start of frame 5
        return std::vector<double>(s.begin() + 5 * FRAME + std::lround(from * RATE), s.begin() + 5 * FRAME + std::lround(to * RATE));
    };

    // Frame 5 types the character over the short clip, 0.2 s long.
    const auto typed = part(0, 0.2);
    EXPECT_NEAR(dominant_frequency(typed), SHORT_TONE, SHORT_TONE * 0.02);
    EXPECT_NEAR(peak(typed), LEVEL, LEVEL * 0.1);
    // The long clip under frames 6 to 25: 3 s of tone, then exact silence.
    const auto held = part(0.2, 0.2 + LONG_SECONDS - 0.05);
    EXPECT_NEAR(dominant_frequency(held), LONG_TONE, LONG_TONE * 0.02);
    EXPECT_NEAR(peak(held), LEVEL, LEVEL * 0.1);
    // Each clip's last 10 ms still at its level: a converter that drops what
    // its filter holds at the end ends the clip early.
    for (const double end : {0.2, 0.2 + LONG_SECONDS})
        EXPECT_NEAR(rms(part(end - 0.01, end)), LEVEL / std::sqrt(2.0), LEVEL * 0.1) << "the 10 ms before " << end << " s";
    const auto after = part(0.2 + LONG_SECONDS + c.tail, 4.2);
    EXPECT_EQ(peak(after), 0.0) << "sound after the clip's end";
    // Lead-in and closing black are silent.
    EXPECT_EQ(peak(std::vector<double>(s.begin(), s.begin() + 5 * FRAME)), 0.0);
    EXPECT_EQ(peak(std::vector<double>(s.end() - 5 * FRAME, s.end())), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, ClipFormats, ::testing::ValuesIn(formats()),
                         [](const ::testing::TestParamInfo<ClipFormat>& info) { return info.param.name; });

}  // namespace
