// The movie's output stream: whatever writes and seeks it is given, it must
// leave the bytes (and report the positions) a plain FILE does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "movie_file.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The stream's window; the cases straddle its edges on purpose.
constexpr long W = 256 * 1024;

// The stream over a file of its own, the file closed with the stream.
struct MovieOnFile {
    int fd;
    std::FILE* stream;
    explicit MovieOnFile(const std::string& path)
        : fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)),
          stream(fd < 0 ? nullptr : open_movie_file(fd))
    {
    }
    ~MovieOnFile()
    {
        if (fd >= 0)
            close(fd);
    }
};

struct Op {
    enum Kind { put, set, cur, end } kind;
    long n;  // bytes to write, or the seek offset
};

struct Case {
    const char* name;
    std::vector<Op> ops;
};

// Runs the ops on a stream, closes it; the positions after each op.
std::vector<long> apply(std::FILE* f, const std::vector<Op>& ops)
{
    std::vector<long> where;
    unsigned char fill = 1;
    for (const Op& op : ops) {
        switch (op.kind) {
        case Op::put: {
            Bytes bytes(static_cast<std::size_t>(op.n));
            for (std::size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = static_cast<unsigned char>(fill + k * 7);
            ++fill;
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            break;
        }
        case Op::set:
            EXPECT_EQ(std::fseek(f, op.n, SEEK_SET), 0);
            break;
        case Op::cur:
            EXPECT_EQ(std::fseek(f, op.n, SEEK_CUR), 0);
            break;
        case Op::end:
            EXPECT_EQ(std::fseek(f, op.n, SEEK_END), 0);
            break;
        }
        where.push_back(std::ftell(f));
    }
    EXPECT_EQ(std::fclose(f), 0);
    return where;
}

class SameBytesAsFile : public ::testing::TestWithParam<Case> {};

TEST_P(SameBytesAsFile, WritesAndSeeks)
{
    kt::ScratchDir dir;
    std::FILE* plain = std::fopen((dir / "plain").c_str(), "wb");
    ASSERT_NE(plain, nullptr);
    MovieOnFile movie(dir / "movie");
    ASSERT_NE(movie.stream, nullptr);

    const std::vector<long> plain_where = apply(plain, GetParam().ops);
    const std::vector<long> movie_where = apply(movie.stream, GetParam().ops);
    EXPECT_EQ(movie_where, plain_where);
    const Bytes expected = kt::read_file(dir / "plain");
    const Bytes got = kt::read_file(dir / "movie");
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameBytesAsFile,
    ::testing::Values(
        // A chunk's header, its data, its size patched, then the next chunk.
        Case{"chunk_patched_in_the_window", {{Op::put, 8}, {Op::put, 4410}, {Op::set, 4}, {Op::put, 4}, {Op::set, 4418}, {Op::put, 8}}},
        // A frame larger than the window passes it; its header is patched on the file.
        Case{"large_block_then_patch_behind", {{Op::put, 8}, {Op::put, 300000}, {Op::set, 4}, {Op::put, 4}, {Op::end, 0}, {Op::put, 10}}},
        // A patch half on the file, half still in the window.
        Case{"patch_across_the_window_start", {{Op::put, W - 2}, {Op::put, 10}, {Op::set, W - 4}, {Op::put, 8}, {Op::cur, 0}, {Op::put, 3}}},
        // Writes that fill the window exactly, then one byte more.
        Case{"window_filled_exactly", {{Op::put, W / 2}, {Op::put, W / 2}, {Op::put, 1}, {Op::set, 0}, {Op::put, 2}}},
        // Seeks past the end: the gap reads as zeros, in the window and beyond it.
        Case{"writes_past_the_end", {{Op::put, 100}, {Op::set, 1000}, {Op::put, 10}, {Op::set, 2 * W}, {Op::put, 5}, {Op::end, -3}, {Op::put, 2}}},
        // A gap in a window that held earlier bytes must still read as zeros.
        Case{"gap_over_old_window_bytes", {{Op::put, W}, {Op::put, 10}, {Op::set, W + 100}, {Op::put, 5}}},
        // Many windows' worth, each block's start patched after it.
        Case{"many_windows", {{Op::put, 100000}, {Op::cur, -99990}, {Op::put, 4}, {Op::end, 0}, {Op::put, 100000}, {Op::set, 100010}, {Op::put, 4}, {Op::end, 0}, {Op::put, 100000}, {Op::put, 100000}, {Op::set, 0}, {Op::put, 4}}},
        // A seek that goes nowhere and an empty stream.
        Case{"nothing_written", {{Op::cur, 0}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Frames black outside a band of rows, given with their band, or whole.
struct BandSource {
    int width, height;
    bool whole;
    Bytes pixels;
    Bytes audio = Bytes(4410);

    FramePicture operator()(int i)
    {
        const std::size_t stride = frame_stride(static_cast<std::uint32_t>(width));
        const std::uint32_t begin = static_cast<std::uint32_t>(height) / 4, end = static_cast<std::uint32_t>(height) * 3 / 4;
        pixels.assign(stride * static_cast<std::size_t>(height), 0);
        for (std::size_t k = begin * stride; k < end * stride; ++k)
            pixels[k] = static_cast<unsigned char>(i + k);
        if (i == 3)
            return {};  // no image: an empty chunk
        if (i == 4)
            return {true, nullptr, 0, 0};  // black, without memory
        if (whole)
            return whole_frame(pixels.data(), static_cast<std::uint32_t>(height));
        return {true, pixels.data(), begin, end};
    }
    const std::uint8_t* sound(int i)
    {
        std::fill(audio.begin(), audio.end(), static_cast<unsigned char>(i));
        return audio.data();
    }
};

// The whole movie through the chunk layer, large frames and small, given
// whole or by band: the same bytes as whole frames into a plain FILE.
TEST(MovieFile, MovieSameAsThroughPlainFile)
{
    kt::ScratchDir dir;
    // Frames over 1 MiB have their black rows written from zeros, smaller ones go whole.
    constexpr int FRAMES = 8;
    for (const int width : {1200, 640, 161}) {
        const int height = width * 3 / 4;
        const std::size_t frame = frame_stride(static_cast<std::uint32_t>(width)) * static_cast<std::size_t>(height);
        BandSource reference{width, height, true, {}};
        std::FILE* plain = std::fopen((dir / "plain.avi").c_str(), "wb");
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(write_title_movie(plain, width, height, FRAMES, std::ref(reference), [&](int i) { return reference.sound(i); }), 0);
        EXPECT_EQ(std::fclose(plain), 0);
        Bytes expected = kt::read_file(dir / "plain.avi");
        ASSERT_EQ(expected.size(), avi_file_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), FRAMES) - frame);
        // Frame 4's pixels: behind three whole frames, frame 3's empty chunk and its own headers.
        const std::size_t black_frame = AVI_FIRST_CHUNK + 3 * (16 + 4410 + frame) + 2 * (16 + 4410);
        EXPECT_EQ(Bytes(expected.begin() + black_frame, expected.begin() + black_frame + frame), Bytes(frame));

        for (const bool banded : {false, true}) {
            BandSource source{width, height, !banded, {}};
            const auto picture = [&](int i) { return source(i); };
            const auto sound = [&](int i) { return source.sound(i); };
            std::FILE* into_plain = std::fopen((dir / "banded.avi").c_str(), "wb");
            ASSERT_NE(into_plain, nullptr);
            EXPECT_EQ(write_title_movie(into_plain, width, height, FRAMES, picture, sound), 0);
            EXPECT_EQ(std::fclose(into_plain), 0);
            EXPECT_TRUE(kt::read_file(dir / "banded.avi") == expected) << width << (banded ? " by band into a FILE" : "");
            MovieOnFile movie(dir / "movie.avi");
            ASSERT_NE(movie.stream, nullptr);
            EXPECT_EQ(write_title_movie(movie.stream, width, height, FRAMES, picture, sound), 0);
            EXPECT_EQ(std::fclose(movie.stream), 0);
            EXPECT_TRUE(kt::read_file(dir / "movie.avi") == expected) << width << (banded ? " by band" : "");
        }
    }
}

// The offset tables hold AVI_MAX_FRAMES frames: more, or fewer than none, is
// refused before anything is written.
TEST(MovieWriter, FrameCountLimits)
{
    kt::ScratchDir dir;
    const Bytes pixels(4), audio(4410);
    struct Case {
        int frames;
        int rc;
    };
    for (const Case c : {Case{-1, 1}, Case{0, 0}, Case{AVI_MAX_FRAMES, 0}, Case{AVI_MAX_FRAMES + 1, 1}}) {
        std::FILE* f = std::fopen((dir / "limits.avi").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(write_title_movie(f, 1, 1, c.frames, [&](int) { return whole_frame(pixels.data(), 1); },
                                    [&](int) { return audio.data(); }),
                  c.rc)
            << c.frames;
        EXPECT_EQ(std::fclose(f), 0);
        EXPECT_EQ(kt::read_file(dir / "limits.avi").size(), c.rc == 0 ? avi_file_size(1, 1, c.frames) : 0) << c.frames;
    }
}

// Bytes that cannot reach the device fail the write that would pass the
// window, or else the close. A block that went nowhere counts as nothing
// written: a write function returning -1, which fopencookie forbids, made
// fwrite count bytes that never arrived, and crashed it in an optimised build.
TEST(MovieFile, DeviceThatFailsWrites)
{
    const Bytes some(100);
    const Bytes large(W + 1);
    {
        MovieOnFile full("/dev/full");
        ASSERT_NE(full.stream, nullptr);
        EXPECT_EQ(std::fwrite(some.data(), 1, some.size(), full.stream), some.size());
        EXPECT_NE(std::fclose(full.stream), 0);
    }
    {
        MovieOnFile full("/dev/full");
        ASSERT_NE(full.stream, nullptr);
        EXPECT_EQ(std::fwrite(large.data(), 1, large.size(), full.stream), 0u);
        EXPECT_NE(std::ferror(full.stream), 0);
        std::fclose(full.stream);
    }
}

}  // namespace
