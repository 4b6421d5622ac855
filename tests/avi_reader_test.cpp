/*
 * Tests that the AVI reader gives back what the movie writer wrote and copes with damaged files. A
 * small movie is built once per test as a byte vector; cases then patch header fields in a copy at
 * offsets found by chunk name, and the copy is read through an in-memory stream. The shared
 * routine parse_and_read_all parses a movie, reads its frames and sound, and checks that the chunk
 * positions lie inside the file, so a damaged copy must either be refused or pass the same checks
 * as a good one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "avi_reader.h"
#include "avi_writer.h"
#include "movie_file.h"
#include "block.h"
#include "riff.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int W = 33;  // odd width: rows are padded to 36 bytes
constexpr int H = 7;
// Also the number of sound chunks, as the movie gets one per frame; the cap case below relies on
// it.
constexpr int FRAMES = 3;

// Frame i: pixel (x, y) of stored row y holds i * 50 + x + y, padding included.
Bytes frame_pixels(int i)
{
    // Width 33 pads to 36, so a frame is 36 * 7 = 252 bytes. The highest value, 2 * 50 + 35 + 6 =
    // 141, fits a byte, and the frames' ranges (0-41, 50-91, 100-141) don't overlap, so a mixed-up
    // frame can't pass for another.
    Bytes p(frame_stride(W) * H);
    for (std::size_t k = 0; k < p.size(); ++k)
        p[k] = static_cast<std::uint8_t>(i * 50 + k % frame_stride(W) + k / frame_stride(W));
    return p;
}

Bytes frame_audio(int i)
{
    // 4410 bytes are 2205 16-bit samples, 0.2 s at 11025 Hz, which agrees with the 200000
    // microseconds per frame expected below. The same byte differs by one from one frame to the
    // next.
    Bytes a(4410);
    for (std::size_t k = 0; k < a.size(); ++k)
        a[k] = static_cast<std::uint8_t>(i + k * 7);
    return a;
}

// A small movie from the project's own writer.
Bytes small_movie()
{
    std::vector<Bytes> images, sounds;
    for (int i = 0; i < FRAMES; ++i) {
        images.push_back(frame_pixels(i));
        sounds.push_back(frame_audio(i));
    }
    // f owns the temporary file and file only borrows its descriptor, so f has to outlive it.
    File f(std::tmpfile());
    MovieFile file(fileno(f.get()));
    // The callbacks hand out pointers into images and sounds, which are filled beforehand and not
    // resized while the writer runs. The checks are EXPECT and not ASSERT because gtest's fatal
    // assertions can't be used in a function that returns a value.
    EXPECT_EQ(write_title_movie(file, W, H, FRAMES, [&](int i) { return FramePicture{true, images[static_cast<std::size_t>(i)].data(), 0, H}; },
                                [&](int i) { return sounds[static_cast<std::size_t>(i)].data(); }),
              0);
    EXPECT_TRUE(file.finish());
    const long size = static_cast<long>(file.length());
    Bytes bytes(static_cast<std::size_t>(size));
    std::rewind(f.get());
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f.get()), bytes.size());
    return bytes;
}

// The stream reads straight from the vector's buffer, so bytes must outlive it and must not be
// resized meanwhile. An empty vector may give a null stream, since some C libraries refuse a size
// of 0.
File memory_file(Bytes& bytes)
{
    return File(fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb"));
}

// Offset of the first match of a four-character name at or after from. A miss fails the test but
// doesn't stop it, and returns 0.
std::size_t find(const Bytes& b, const char* text, std::size_t from = 0)
{
    for (std::size_t i = from; i + 4 <= b.size(); ++i)
        if (std::memcmp(b.data() + i, text, 4) == 0)
            return i;
    ADD_FAILURE() << text << " not in the movie";
    return 0;
}

// Overwrites four bytes in place with no bounds check: at + 4 must not exceed the size.
void put32(Bytes& b, std::size_t at, std::uint32_t v) { put_u32le(b.data() + at, v); }

// Parses and reads everything the preview would read; checks the refs stay
// inside the file. Returns read_avi_movie's result; pcm gets the sound.
int parse_and_read_all(Bytes& bytes, AviMovieInfo& movie, Bytes* pcm_out = nullptr)
{
    File f = memory_file(bytes);
    // A stream that could not be opened counts as a refusal, which lets the empty file share the
    // expected result 1.
    if (!f)
        return 1;
    // On refusal pcm_out is left untouched, so a caller's empty vector stays empty and matches an
    // expected sound size of 0.
    const int rc = read_avi_movie(f.get(), movie);
    if (rc != 0)
        return rc;
    EXPECT_GE(movie.width, 1);
    EXPECT_GE(movie.height, 1);
    // The offset is widened to 64 bits first, so that a huge size can't wrap the sum round to a
    // small number and pass.
    for (const auto* refs : {&movie.frames, &movie.audio})
        for (const AviChunkRef& ref : *refs)
            EXPECT_LE(std::uint64_t{ref.offset} + ref.size, bytes.size());
    Bytes pixels, pcm;
    for (std::size_t i = 0; i < movie.frames.size(); ++i) {
        EXPECT_EQ(read_avi_frame(f.get(), movie, i, pixels), 0);
        // The full picture size is expected even when the frame's chunk is shorter.
        EXPECT_EQ(pixels.size(), std::size_t{movie.stride} * static_cast<std::size_t>(movie.height));
    }
    EXPECT_EQ(read_avi_audio(f.get(), movie, pcm), 0);
    if (pcm_out != nullptr)
        *pcm_out = pcm;
    return rc;
}

TEST(AviReader, ReadsBackWhatTheWriterWrote)
{
    Bytes bytes = small_movie();
    File f = memory_file(bytes);
    AviMovieInfo movie;
    ASSERT_EQ(read_avi_movie(f.get(), movie), 0);
    EXPECT_EQ(movie.width, W);
    EXPECT_EQ(movie.height, H);
    EXPECT_TRUE(movie.bottom_up);
    EXPECT_EQ(movie.stride, 36u);
    EXPECT_EQ(movie.micro_sec_per_frame, 200000u);
    EXPECT_EQ(movie.palette_size, 256);
    EXPECT_EQ(movie.palette[0], 0x000000u);
    EXPECT_EQ(movie.palette[1], 0xFFFFFFu);
    EXPECT_EQ(movie.palette[255], 0xFFFFFFu);
    ASSERT_TRUE(movie.has_audio);
    EXPECT_EQ(movie.channels, 1);
    EXPECT_EQ(movie.bits_per_sample, 16);
    EXPECT_EQ(movie.samples_per_sec, 11025u);
    ASSERT_EQ(movie.frames.size(), std::size_t{FRAMES});
    ASSERT_EQ(movie.audio.size(), std::size_t{FRAMES});

    Bytes pixels;
    for (int i = 0; i < FRAMES; ++i) {
        ASSERT_EQ(read_avi_frame(f.get(), movie, static_cast<std::size_t>(i), pixels), 0);
        // Rows are compared as stored, bottom-up and with their padding bytes.
        EXPECT_EQ(pixels, frame_pixels(i)) << "frame " << i;
    }
    // One past the last index is refused.
    EXPECT_EQ(read_avi_frame(f.get(), movie, FRAMES, pixels), 1);

    Bytes pcm, expected;
    ASSERT_EQ(read_avi_audio(f.get(), movie, pcm), 0);
    for (int i = 0; i < FRAMES; ++i) {
        const Bytes a = frame_audio(i);
        expected.insert(expected.end(), a.begin(), a.end());
    }
    EXPECT_EQ(pcm, expected);
}

// Files that are not such a movie, or whose sizes lie.
TEST(AviReader, RefusesWhatIsNotAPaletteMovie)
{
    const Bytes good = small_movie();
    // The first "strf" belongs to the video stream; the 8 skips the chunk's name and size. From
    // here biWidth is at 4, biHeight at 8, biBitCount at 14 and biCompression at 16, while the
    // chunk's own size is at -4.
    const std::size_t strf = find(good, "strf") + 8;  // the video stream's BITMAPINFOHEADER
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
    };
    const Case cases[] = {
        {"empty file", [](Bytes& b) { b.clear(); }},
        {"not RIFF", [](Bytes& b) { std::memcpy(b.data(), "RIFX", 4); }},
        {"a WAVE form", [](Bytes& b) { std::memcpy(b.data() + 8, "WAVE", 4); }},
        {"no hdrl list", [](Bytes& b) { std::memcpy(b.data() + 20, "hdrX", 4); }},
        {"no movi list", [](Bytes& b) { std::memcpy(b.data() + AVI_MOVI_LIST + 8, "movX", 4); }},
        {"24-bit video", [=](Bytes& b) { put_u16le(b.data() + strf + 14, 24); }},
        {"RLE8 video", [=](Bytes& b) { put32(b, strf + 16, 1); }},
        {"zero width", [=](Bytes& b) { put32(b, strf + 4, 0); }},
        {"negative width", [=](Bytes& b) { put32(b, strf + 4, 0xFFFFFFF0); }},
        {"huge width", [=](Bytes& b) { put32(b, strf + 4, 0x7FFFFFFF); }},
        {"a picture larger than the file", [=](Bytes& b) { put32(b, strf + 4, 60000); put32(b, strf + 8, 60000); }},
        {"zero height", [=](Bytes& b) { put32(b, strf + 8, 0); }},
        {"most negative height", [=](Bytes& b) { put32(b, strf + 8, 0x80000000); }},
        {"biSize past the chunk", [=](Bytes& b) { put32(b, strf, 0x7FFFFFF0); }},
        {"video strf cut to 20 bytes", [=](Bytes& b) { put32(b, strf - 4, 20); }},
    };
    // Each case spoils a fresh copy, so the damage doesn't add up.
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.spoil(bytes);
        AviMovieInfo movie;
        EXPECT_EQ(parse_and_read_all(bytes, movie), 1) << c.name;
        EXPECT_TRUE(movie.frames.empty()) << c.name;
    }
}

// Empty "00db" chunks added at the end of the movie list, its sizes kept true.
void add_empty_frames(Bytes& b, std::size_t count)
{
    // The index follows the movie list directly, so chunks inserted at its start join the list
    // once the list's size grows by 8 bytes per chunk. Both size fields lie before the insertion
    // point and keep their offsets.
    const std::size_t idx1 = find(b, "idx1", AVI_FIRST_CHUNK);
    Bytes chunks;
    for (std::size_t k = 0; k < count; ++k)
        chunks.insert(chunks.end(), {'0', '0', 'd', 'b', 0, 0, 0, 0});
    b.insert(b.begin() + static_cast<long>(idx1), chunks.begin(), chunks.end());
    put32(b, 4, get_u32le(b.data() + 4) + static_cast<std::uint32_t>(chunks.size()));
    put32(b, AVI_MOVI_LIST + 4, get_u32le(b.data() + AVI_MOVI_LIST + 4) + static_cast<std::uint32_t>(chunks.size()));
}

TEST(AviReader, ClampsLyingSizes)
{
    const Bytes good = small_movie();
    const std::size_t first_db = find(good, "00db", AVI_FIRST_CHUNK);
    const std::size_t first_wb = find(good, "01wb", AVI_FIRST_CHUNK);
    const std::size_t all_audio = FRAMES * 4410;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
        int rc;
        std::size_t frames;  // frame chunks found
        std::size_t audio;   // sound bytes read
    };
    // Each sound chunk comes before its frame, so a first frame that swallows the rest leaves one
    // frame and 4410 sound bytes. With its size set to 0, the pixels 0 1 2 3 4 5 6 7 are taken for
    // the next header, whose size 0x07060504 runs past the end, with the same outcome. An odd
    // chunk of 4409 bytes yields 4408, and its padding keeps the next chunk in place. The cap
    // counts both kinds: the three sound chunks take their share and the rest are frames.
    const Case cases[] = {
        {"RIFF size past the end", [](Bytes& b) { put32(b, 4, 0x7FFFFFF0); }, 0, FRAMES, all_audio},
        // Sizes beyond 31 bits are cut like any other.
        {"RIFF size 0xFFFFFFFF", [](Bytes& b) { put32(b, 4, 0xFFFFFFFF); }, 0, FRAMES, all_audio},
        {"RIFF size too small", [](Bytes& b) { put32(b, 4, 100); }, 1, 0, 0},
        // A list past its parent's end leaves no room for the lists after it.
        {"hdrl size 0xFFFFFFFF", [](Bytes& b) { put32(b, 16, 0xFFFFFFFF); }, 1, 0, 0},
        {"movi size past the end", [](Bytes& b) { put32(b, AVI_MOVI_LIST + 4, 0x7FFFFFF0); }, 0, FRAMES, all_audio},
        {"movi size 0xFFFFFFFF", [](Bytes& b) { put32(b, AVI_MOVI_LIST + 4, 0xFFFFFFFF); }, 0, FRAMES, all_audio},
        {"movi size 0: too short for its type", [](Bytes& b) { put32(b, AVI_MOVI_LIST + 4, 0); }, 1, 0, 0},
        {"first frame chunk swallows the rest", [=](Bytes& b) { put32(b, first_db + 4, 0x7FFFFFFF); }, 0, 1, 4410},
        {"first frame chunk claims no data", [=](Bytes& b) { put32(b, first_db + 4, 0); }, 0, 1, 4410},
        {"last chunk cut short", [](Bytes& b) { b.resize(b.size() - 3 * 16 - 8 - 100); }, 0, FRAMES, all_audio},
        // 16-bit samples: the odd byte of an odd-sized chunk is no sample.
        {"odd audio chunk", [=](Bytes& b) { put32(b, first_wb + 4, 4409); }, 0, FRAMES, all_audio - 2},
        // Chunks past the reader's cap are not kept, whatever the file holds.
        {"more chunks than the cap", [](Bytes& b) { add_empty_frames(b, AVI_READ_MAX_CHUNKS); }, 0,
         AVI_READ_MAX_CHUNKS - FRAMES, all_audio},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.spoil(bytes);
        AviMovieInfo movie;
        Bytes pcm;
        EXPECT_EQ(parse_and_read_all(bytes, movie, &pcm), c.rc) << c.name;
        EXPECT_EQ(movie.frames.size(), c.frames) << c.name;
        EXPECT_EQ(pcm.size(), c.audio) << c.name;
    }

    // A chunk that ends early reads as black beyond its end.
    Bytes bytes = good;
    // Only frame 0 is read here, as the chunk after it would now be looked for among its pixels.
    put32(bytes, first_db + 4, 10);
    File f = memory_file(bytes);
    AviMovieInfo movie;
    ASSERT_EQ(read_avi_movie(f.get(), movie), 0);
    Bytes pixels;
    ASSERT_EQ(read_avi_frame(f.get(), movie, 0, pixels), 0);
    Bytes expected = frame_pixels(0);
    std::fill(expected.begin() + 10, expected.end(), 0);
    EXPECT_EQ(pixels, expected);
}

// Every prefix of a movie: refused, or read without going past its end.
TEST(AviReader, EveryTruncationIsSafe)
{
    const Bytes good = small_movie();
    // An odd step makes the cuts fall on every alignment within a 4-byte field.
    for (std::size_t size = 0; size < good.size(); size += 7) {
        Bytes bytes(good.begin(), good.begin() + static_cast<long>(size));
        AviMovieInfo movie;
        const int rc = parse_and_read_all(bytes, movie);
        // A file that ends before the movie list must be refused. Beyond that either result is
        // allowed, and the checks inside parse_and_read_all decide.
        if (size < AVI_MOVI_LIST) {
            EXPECT_EQ(rc, 1) << size;
        }
    }
}

TEST(AviReader, TopDownFramesAndShortPalettes)
{
    Bytes bytes = small_movie();
    const std::size_t strf = find(bytes, "strf") + 8;
    // A negative height marks top-down rows: -7 is stored as 0xFFFFFFF9, and the reader reports 7
    // with bottom_up false.
    put32(bytes, strf + 8, static_cast<std::uint32_t>(-H));  // biHeight
    put32(bytes, strf + 32, 2);                               // biClrUsed
    AviMovieInfo movie;
    ASSERT_EQ(parse_and_read_all(bytes, movie), 0);
    EXPECT_EQ(movie.height, H);
    EXPECT_FALSE(movie.bottom_up);
    EXPECT_EQ(movie.palette_size, 2);
    // Entries past the declared two stay 0, although the file still holds a longer palette.
    EXPECT_EQ(movie.palette[2], 0u);
}

}  // namespace
