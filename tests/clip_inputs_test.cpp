// Clips as users' tools write them: slips the reader forgives, the length
// limit for every clip, and conversion from the file already open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "fd.h"
#include "program_folder.h"
#include "sound_clip.h"
#include "test_support.h"

namespace {

using kt::Bytes;
using kt::cat;
using kt::chunk;
using kt::text;
using kt::u32;

constexpr std::size_t WANT = 4410;

Bytes riff(const Bytes& chunks) { return kt::riff("WAVE", chunks); }

Bytes fmt(std::uint32_t rate)
{
    return chunk("fmt ", cat({{1, 0, 1, 0}, u32(rate), u32(rate * 2), {2, 0, 16, 0}}));
}

Bytes loud(std::size_t n)
{
    Bytes s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<unsigned char>(1 + i % 251);
    return s;
}

// A chunk of odd size written without the pad byte that should follow it.
Bytes unpadded(const std::string& id, const Bytes& data)
{
    return cat({text(id), u32(static_cast<std::uint32_t>(data.size())), data});
}

// seconds of 16-bit mono sound at rate, written as a WAVE file: the sound
// loud at its start, silence after.
void write_clip(const std::string& path, std::uint32_t rate, double seconds)
{
    const auto bytes = static_cast<std::size_t>(seconds * rate) * 2;
    Bytes sound = loud(std::min(bytes, WANT));
    sound.resize(bytes, 0);
    kt::write_file(path, riff(cat({fmt(rate), chunk("data", sound)})));
}

TEST(ClipSlips, OddChunkWithoutItsPadByte)
{
    const Bytes sound = loud(WANT + 10);
    const Bytes first(sound.begin(), sound.begin() + WANT);
    struct Case {
        const char* name;
        Bytes file;
    };
    for (const Case& c :
         {Case{"before_data", riff(cat({fmt(11025), unpadded("note", text("abc")), chunk("data", sound)}))},
          Case{"before_fmt", riff(cat({unpadded("bext", text("odd")), fmt(11025), chunk("data", sound)}))},
          Case{"list_before_data",
               riff(cat({fmt(11025), unpadded("LIST", cat({text("INFO"), chunk("INAM", text("a"))})), chunk("data", sound)}))},
          // The usual form still reads as before.
          Case{"pad_byte_present", riff(cat({fmt(11025), chunk("note", text("abc")), {0}, chunk("data", sound)}))}}) {
        SCOPED_TRACE(c.name);
        kt::ScratchDir dir;
        kt::write_file(dir / "clip.wav", c.file);
        const SoundClip clip = load_sound_clip((dir / "clip.wav").c_str(), WANT);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(Bytes(clip.get(), clip.get() + WANT), first);
    }
}

// The limit holds for clips read in place as for converted ones; only the
// sound a file holds counts, not what its header claims.
TEST(ClipLength, TenMinutesForEveryClip)
{
    struct Case {
        const char* name;
        std::uint32_t rate;  // 11025: read in place; others converted
        double seconds;
        bool loads;
    };
    for (const Case& c : {Case{"in_place_600_s", 11025, 600, true}, Case{"in_place_601_s", 11025, 601, false},
                          Case{"in_place_660_s", 11025, 660, false}, Case{"in_place_1200_s", 11025, 1200, false},
                          Case{"in_place_a_sample_over", 11025, 600 + 1.0 / 11025, false},
                          Case{"converted_600_s", 8000, 600, true}, Case{"converted_601_s", 8000, 601, false},
                          Case{"converted_half_a_second_over", 8000, 600.5, false}}) {
        SCOPED_TRACE(c.name);
        kt::ScratchDir dir;
        write_clip(dir / "clip.wav", c.rate, c.seconds);
        EXPECT_EQ(load_sound_clip((dir / "clip.wav").c_str(), WANT) != nullptr, c.loads);
    }
    // A header that claims an hour over a second of sound.
    kt::ScratchDir dir;
    kt::write_file(dir / "clip.wav", riff(cat({fmt(11025), text("data"), u32(3600 * 22050), loud(22050)})));
    EXPECT_NE(load_sound_clip((dir / "clip.wav").c_str(), WANT), nullptr);
}

// The converter reads the file the caller opened, never its name again: a
// name swapped or removed after the open changes nothing.
TEST(ClipConversion, FromTheOpenFileNotItsName)
{
    kt::ScratchDir dir;
    write_clip(dir / "clip.wav", 8000, 1);
    const Fd fd(open((dir / "clip.wav").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.fd, 0);
    ASSERT_EQ(unlink((dir / "clip.wav").c_str()), 0);
    kt::write_file(dir / "clip.wav", text("not a sound"));
    ASSERT_EQ(lseek(fd.fd, 100, SEEK_SET), 100);  // wherever the caller left it
    const SoundClip clip = load_sound_clip(fd.fd, WANT, clip_converter_path(program_folder()));
    ASSERT_NE(clip, nullptr);
    int heard = 0;
    for (std::size_t i = 0; i < WANT; ++i)
        heard += clip[i] != 0;
    EXPECT_GT(heard, 100);
}

}  // namespace
