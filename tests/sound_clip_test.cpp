// Loading fixed amounts of PCM from WAVE clips, well-formed or not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract.h"
#include "movie_format.h"
#include "sound_clip.h"
#include "test_support.h"

namespace {

using kt::Bytes;
using kt::cat;
using kt::chunk;
using kt::text;
using kt::u32;

using kt::riff;
// Bytes count 1 to 253 and start over, so byte 253 is 1 again. Neither 0 nor 0xFF ever occurs,
// which lets a test tell sound from zero padding and from the 0xFF pad bytes.
Bytes samples(std::size_t n)
{
    Bytes s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<unsigned char>(1 + i % 253);
    return s;
}

// PCM, one channel, 11025 samples a second, 2 bytes and 16 bits each: 11025 * 2 gives the 22050
// bytes a second.
const Bytes FMT = chunk("fmt ", cat({{1, 0, 1, 0}, u32(11025), u32(22050), {2, 0, 16, 0}}));
// The same rate with one byte a sample, so bytes a second equal samples a second and the loader
// has to widen the sound.
const Bytes FMT8 = chunk("fmt ", cat({{1, 0, 1, 0}, u32(11025), u32(11025), {1, 0, 8, 0}}));
// In bytes: 2205 samples of 16 bits, a fifth of a second at 11025 Hz.
constexpr std::size_t WANT = 4410;

// When loads is true, expected must be exactly WANT bytes long; otherwise it is not looked at.
struct ClipCase {
    const char* name;
    Bytes file;
    bool loads;
    Bytes expected;  // the block, when it loads
};

// GoogleTest finds this by argument-dependent lookup and prints the name of a failing case instead
// of dumping the struct.
void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class ClipFiles : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipFiles, Load)
{
    const ClipCase& c = GetParam();
    kt::ScratchDir dir;
    kt::write_file(dir / "clip.wav", c.file);
    const SoundClip clip = load_sound_clip((dir / "clip.wav").c_str(), WANT);
    // Has to be an ASSERT: the comparison below reads through clip, which must not be null by
    // then.
    ASSERT_EQ(clip != nullptr, c.loads);
    if (c.loads) {
        EXPECT_EQ(Bytes(clip.get(), clip.get() + WANT), c.expected);
    }
}

// Zero is silence in signed 16-bit sound. With 1000 bytes given, 3410 zeros follow.
Bytes padded(Bytes b)
{
    b.resize(WANT, 0);
    return b;
}

// 100 bytes more than asked for, so a loader that does not stop at WANT has something to run into.
// FIRST is cut from S and must stay defined after it.
const Bytes S = samples(WANT + 100);
const Bytes FIRST = Bytes(S.begin(), S.begin() + WANT);

// Unsigned 8-bit samples as the movie's signed 16-bit ones.
Bytes widened(const Bytes& eight)
{
    Bytes b;
    // Flipping the top bit moves the midpoint from 0x80 to 0, and the sample becomes the high
    // byte, stored second. 0x01 gives the bytes 0x00 0x81, which is -32512, or (1 - 128) * 256.
    for (unsigned char v : eight)
        b.insert(b.end(), {0, static_cast<unsigned char>(v ^ 0x80)});
    return b;
}

// A data chunk of odd size, its pad byte (loud, to be heard if read), then more.
Bytes odd_data(const Bytes& fmt)
{
    // Spelled out because chunk() adds no pad byte. At 16 bits the 1001st byte is half a sample
    // and is dropped, leaving 1000; at 8 bits all 1001 samples count and widen to 2002 bytes.
    return riff("WAVE", cat({fmt, text("data"), u32(1001), samples(1001), {0xFF}, chunk("LIST", cat({text("INFO"), Bytes(40, 0x7F)}))}));
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. In negative_chunk_size, 0xFFFFFFF8 read as signed is -8, which cancels the
// 8-byte chunk header: a walk that trusted it would stay on the same chunk.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipFiles,
    ::testing::Values(
        ClipCase{"standard_44_byte_header", riff("WAVE", cat({FMT, chunk("data", S)})), true, FIRST},
        ClipCase{"list_between_fmt_and_data", riff("WAVE", cat({FMT, chunk("LIST", cat({text("INFO"), chunk("INAM", text("click!"))})), chunk("data", S)})), true, FIRST},
        // What the data chunk lacks is silence; what follows it is never sound.
        ClipCase{"data_shorter_than_asked", riff("WAVE", cat({FMT, chunk("data", samples(1000))})), true, padded(samples(1000))},
        ClipCase{"data_short_then_more_chunks", riff("WAVE", cat({FMT, chunk("data", samples(10)), chunk("LIST", text("INFO"))})), true,
                 padded(samples(10))},
        ClipCase{"data_size_past_the_end", riff("WAVE", cat({FMT, text("data"), u32(3000), samples(1000)})), true, padded(samples(1000))},
        ClipCase{"odd_data_size_ends_on_a_whole_sample", odd_data(FMT), true, padded(samples(1000))},
        ClipCase{"eight_bit_odd_sample_count", odd_data(FMT8), true, padded(widened(samples(1001)))},
        ClipCase{"odd_chunk_and_its_pad_byte_before_data", riff("WAVE", cat({FMT, text("note"), u32(3), text("abc"), {0xFF}, chunk("data", S)})), true, FIRST},
        ClipCase{"data_before_fmt", riff("WAVE", cat({chunk("data", S), FMT})), true, FIRST},
        ClipCase{"no_fmt", riff("WAVE", chunk("data", S)), false, {}},
        ClipCase{"no_data", riff("WAVE", FMT), false, {}},
        ClipCase{"no_wave_form", riff("AVI ", cat({FMT, chunk("data", S)})), false, {}},
        ClipCase{"negative_chunk_size", riff("WAVE", cat({text("fmt "), u32(0xFFFFFFF8), chunk("data", S)})), false, {}},
        ClipCase{"header_cut_off", cat({text("RIFF"), u32(1000), text("WAVE"), text("fmt "), {16, 0}}), false, {}},
        ClipCase{"empty_file", {}, false, {}},
        ClipCase{"text_file", text("this is no sound\n"), false, {}}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// Clips in the movie's own format are read in place, whatever chunks stand
// around their sound: odd-sized ones are followed by a pad byte that no size
// counts. Only the rest go to the converter.
TEST(ClipFiles, MovieFormatIsReadInPlace)
{
    // The LIST data is 4 + 8 + 1 = 13 bytes, hence the pad byte after the chunk, outside its size.
    const Bytes odd_list = cat({chunk("LIST", cat({text("INFO"), chunk("INAM", text("a"))})), {0}});
    const Bytes odd_other = cat({chunk("bext", text("odd")), {0}});
    struct Case {
        const char* name;
        Bytes file;
        bool in_place;
    };
    for (const Case& c : {Case{"odd_list_then_pad_before_data", riff("WAVE", cat({FMT, odd_list, chunk("data", S)})), true},
                          Case{"odd_chunk_then_pad_before_fmt", riff("WAVE", cat({odd_other, FMT, chunk("data", S)})), true},
                          Case{"other_rate_goes_to_the_converter",
                               riff("WAVE", cat({chunk("fmt ", cat({{1, 0, 1, 0}, u32(22050), u32(44100), {2, 0, 16, 0}})),
                                                 chunk("data", S)})),
                               false}}) {
        kt::ScratchDir dir;
        kt::write_file(dir / "clip.wav", c.file);
        // Asked directly, since load_sound_clip gives the same kind of result whether or not the
        // clip was converted.
        const SoundClip plain = read_plain_clip((dir / "clip.wav").c_str(), WANT);
        EXPECT_EQ(plain != nullptr, c.in_place) << c.name;
        if (plain != nullptr) {
            EXPECT_EQ(Bytes(plain.get(), plain.get() + WANT), FIRST) << c.name;
        }
        // Holds for all three, also for the 22050 Hz clip that read_plain_clip turns down.
        EXPECT_NE(load_sound_clip((dir / "clip.wav").c_str(), WANT), nullptr) << c.name;
    }
}

TEST(ClipFiles, MissingFileGivesNone)
{
    kt::ScratchDir dir;
    EXPECT_EQ(load_sound_clip((dir / "absent.wav").c_str(), WANT), nullptr);
    // Unlike a missing file, a folder can be opened for reading on Linux; it is the read that
    // fails.
    EXPECT_EQ(load_sound_clip(dir.path().c_str(), WANT), nullptr);  // a folder
}

TEST(ClipFiles, ShippedClipsHoldWhatTheMovieNeeds)
{
    for (const ClipInput& input : CLIP_INPUTS) {
        const char* name = input.name;
        const std::size_t size = static_cast<std::size_t>(input.frames) * TITLE_MOVIE.frame_audio_bytes();
        const Bytes file = kt::read_file(std::string(KAVRO_DATA_DIR) + "/" + name);
        // Stops the test on a wrong size, because the header bytes below are indexed without a
        // check.
        ASSERT_EQ(file.size(), 44 + size) << name;
        // These offsets assume the plain layout: 12 bytes of RIFF header, 24 of fmt chunk, then
        // the data id at 36, its size at 40 and sound from 44.
        EXPECT_EQ(kt::text_at(file, 36), "data");
        EXPECT_EQ(kt::u32_at(file, 40), size);
        EXPECT_EQ(kt::u32_at(file, 24), 11025u);              // sample rate
        EXPECT_EQ(file[22] | file[23] << 8, 1);               // mono
        EXPECT_EQ(file[34] | file[35] << 8, 16);              // bits per sample
        const SoundClip clip = load_sound_clip((std::string(KAVRO_DATA_DIR) + "/" + name).c_str(), size);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(Bytes(clip.get(), clip.get() + size), Bytes(file.begin() + 44, file.end()));
        // Audible, and ends in silence so the next frame starts clean.
        int loud = 0;
        // The cast restores the sign of the joined bytes: 0x00 0x80 is -32768. abs then works on
        // an int, where 32768 fits.
        for (std::size_t i = 0; i + 1 < size; i += 2)
            loud += std::abs(static_cast<std::int16_t>(clip[i] | clip[i + 1] << 8)) > 8000;
        EXPECT_GT(loud, 10) << name;
        EXPECT_EQ(clip[size - 2] | clip[size - 1] << 8, 0) << name;
    }
}

}  // namespace
