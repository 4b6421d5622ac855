// The movie's output: whatever pieces and runs of zeros it is given, a file,
// a pipe and a file it may not skip pages in all get the same bytes, and a
// file that can have holes keeps its pages of zeros as holes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "movie_file.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The output's buffer; the cases straddle its edges and the pages on purpose.
constexpr std::size_t W = MovieFile::BUFFER;
constexpr std::size_t P = 4096;

struct Op {
    bool zeros;
    std::size_t n;
};

struct Case {
    const char* name;
    std::vector<Op> ops;
    std::size_t hole_pages;  // whole pages of zeros the ops leave, at least
};

Bytes expected_bytes(const std::vector<Op>& ops)
{
    Bytes bytes;
    unsigned char fill = 1;
    for (const Op& op : ops) {
        for (std::size_t k = 0; k < op.n; ++k)
            bytes.push_back(op.zeros ? 0 : static_cast<unsigned char>((fill + k * 7) | 1));
        ++fill;
    }
    return bytes;
}

// Gives the ops to a MovieFile on fd and finishes it.
bool apply(int fd, const std::vector<Op>& ops, bool* skipped = nullptr)
{
    MovieFile file(fd);
    EXPECT_TRUE(file.ready());
    unsigned char fill = 1;
    for (const Op& op : ops) {
        if (op.zeros) {
            file.put_zeros(op.n);
        } else {
            Bytes bytes(op.n);
            for (std::size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = static_cast<unsigned char>((fill + k * 7) | 1);
            file.put(bytes.data(), bytes.size());
        }
        ++fill;
    }
    if (skipped != nullptr)
        *skipped = file.skips_zero_pages();
    const bool ok = file.finish();
    EXPECT_EQ(file.length(), expected_bytes(ops).size());
    return ok;
}

// Whether the folder's filesystem keeps a skipped page as a hole.
bool has_holes(const std::string& dir)
{
    const std::string probe = dir + "/probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const bool written = fd >= 0 && pwrite(fd, "x", 1, 1 << 20) == 1 && fsync(fd) == 0;
    struct stat st {};
    const bool holes = written && fstat(fd, &st) == 0 && st.st_blocks * 512 < (1 << 20);
    if (fd >= 0)
        close(fd);
    unlink(probe.c_str());
    return holes;
}

// What a pipe's reader gets while the ops are written into it.
Bytes through_pipe(const std::function<bool(int)>& write, bool& ok)
{
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::future<Bytes> read = std::async(std::launch::async, [fd = fds[0]] {
        Bytes got;
        unsigned char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            got.insert(got.end(), buffer, buffer + n);
        close(fd);
        return got;
    });
    ok = write(fds[1]);
    close(fds[1]);
    return read.get();
}

class Outputs : public ::testing::TestWithParam<Case> {};

TEST_P(Outputs, SameBytesEverywhereAndHolesOnFiles)
{
    const std::vector<Op>& ops = GetParam().ops;
    const Bytes expected = expected_bytes(ops);
    kt::ScratchDir dir;

    // A new file: pages of zeros skipped.
    const std::string path = dir / "movie";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    bool skipped = false;
    EXPECT_TRUE(apply(fd, ops, &skipped));
    EXPECT_TRUE(skipped);
    EXPECT_EQ(fsync(fd), 0);  // st_blocks counts the blocks once they are placed
    close(fd);
    EXPECT_TRUE(kt::read_file(path) == expected);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    if (has_holes(dir.path())) {
        EXPECT_LE(static_cast<std::size_t>(st.st_blocks) * 512, (expected.size() + P - 1) / P * P - GetParam().hole_pages * P)
            << "blocks of a " << expected.size() << "-byte file";
    }

    // A file opened for appending ("-o - >> new.avi"): every write goes to
    // its end, so every zero is written.
    const std::string appended = dir / "appended";
    fd = open(appended.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(apply(fd, ops, &skipped));
    EXPECT_FALSE(skipped);
    close(fd);
    EXPECT_TRUE(kt::read_file(appended) == expected);

    // A pipe.
    bool ok = false;
    const Bytes piped = through_pipe([&](int out) { return apply(out, ops, &skipped); }, ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(skipped);
    EXPECT_TRUE(piped == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Outputs,
    ::testing::Values(
        // Zeros within one page, and across a page boundary without a whole page.
        Case{"zeros_inside_pages", {{false, 10}, {true, 100}, {false, 3}, {true, P}, {false, 1}}, 0},
        // A run of zeros that starts and ends inside pages: the pages between are skipped.
        Case{"zeros_between_pages", {{false, 100}, {true, 5 * P}, {false, 7}}, 4},
        // Pieces larger than the buffer around runs of zeros larger than it.
        Case{"large_pieces_and_runs", {{false, W + 5}, {true, 3 * W + 11}, {false, 2 * W}, {true, W}, {false, 9}}, 3 * W / P + W / P - 2},
        // A file that begins and ends in zeros: the last page must still be there.
        Case{"zeros_at_both_ends", {{true, 3 * P}, {false, 4}, {true, 3 * P - 4}}, 4},
        // The buffer filled exactly, then a page of zeros on its boundary.
        Case{"buffer_filled_exactly", {{false, W / 2}, {false, W / 2}, {true, P}, {false, 1}}, 1},
        // Nothing at all.
        Case{"nothing", {}, 0}),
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
            return {true, pixels.data(), 0, static_cast<std::uint32_t>(height)};
        return {true, pixels.data(), begin, end};
    }
    const std::uint8_t* sound(int i)
    {
        std::fill(audio.begin(), audio.end(), static_cast<unsigned char>(i % 3 == 0 ? 0 : i));  // some silence
        return audio.data();
    }
};

// The whole movie, large frames and small, given whole or by band, into a
// pipe and into a file: the same bytes, of the length computed in advance.
TEST(MovieWriter, SameMovieIntoPipeAndFile)
{
    kt::ScratchDir dir;
    constexpr int FRAMES = 8;
    for (const int width : {1200, 640, 161}) {
        const int height = width * 3 / 4;
        SCOPED_TRACE(width);
        const std::uint32_t w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
        const std::size_t frame = frame_stride(w) * h;
        BandSource reference{width, height, true, {}};
        bool ok = false;
        const Bytes expected = through_pipe(
            [&](int fd) {
                MovieFile file(fd);
                const int rc = write_title_movie(file, width, height, FRAMES, std::ref(reference),
                                                 [&](int i) { return reference.sound(i); });
                return file.finish() && rc == 0;
            },
            ok);
        EXPECT_TRUE(ok);
        ASSERT_EQ(expected.size(), avi_file_size(w, h, FRAMES));
        EXPECT_EQ(kt::u32_at(expected, 4), expected.size() - 8);  // RIFF size
        // Frame 3 had no image: an empty "00db" chunk, its index entry 0, then
        // "JUNK" keeps the frame's place.
        const std::size_t frame3 = AVI_FIRST_CHUNK + 3 * (16 + 4410 + frame) + 8 + 4410;
        EXPECT_EQ(kt::text_at(expected, frame3), "00db");
        EXPECT_EQ(kt::u32_at(expected, frame3 + 4), 0u);
        EXPECT_EQ(kt::text_at(expected, frame3 + 8), "JUNK");
        EXPECT_EQ(kt::u32_at(expected, frame3 + 12), frame - 8);
        const std::size_t index = expected.size() - 32 * FRAMES;
        EXPECT_EQ(kt::u32_at(expected, index + 3 * 32 + 16 + 8), frame3 - (AVI_MOVI_LIST + 8));  // its offset
        EXPECT_EQ(kt::u32_at(expected, index + 3 * 32 + 16 + 12), 0u);                            // its size
        EXPECT_EQ(kt::u32_at(expected, index + 2 * 32 + 16 + 12), frame);
        // Frame 4's pixels: black, without memory.
        const std::size_t black_frame = AVI_FIRST_CHUNK + 4 * (16 + 4410 + frame) + 16 + 4410;
        EXPECT_EQ(Bytes(expected.begin() + black_frame, expected.begin() + black_frame + frame), Bytes(frame));

        for (const bool banded : {false, true}) {
            BandSource source{width, height, !banded, {}};
            const std::string path = dir / "movie.avi";
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            ASSERT_GE(fd, 0);
            MovieFile file(fd);
            EXPECT_EQ(write_title_movie(file, width, height, FRAMES, [&](int i) { return source(i); },
                                        [&](int i) { return source.sound(i); }),
                      0);
            EXPECT_TRUE(file.finish());
            close(fd);
            EXPECT_TRUE(kt::read_file(path) == expected) << (banded ? "by band" : "whole");
        }
    }
}

// The index holds AVI_MAX_FRAMES frames: more, or fewer than none, is
// refused before anything is written.
TEST(MovieWriter, FrameCountLimits)
{
    kt::ScratchDir dir;
    const Bytes pixels(4), audio(4410, 1);
    struct Case {
        int frames;
        int rc;
    };
    for (const Case c : {Case{-1, 1}, Case{0, 0}, Case{AVI_MAX_FRAMES, 0}, Case{AVI_MAX_FRAMES + 1, 1}}) {
        const std::string path = dir / "limits.avi";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        MovieFile file(fd);
        EXPECT_EQ(write_title_movie(file, 1, 1, c.frames, [&](int) { return FramePicture{true, pixels.data(), 0, 1}; },
                                    [&](int) { return audio.data(); }),
                  c.rc)
            << c.frames;
        EXPECT_TRUE(file.finish());
        close(fd);
        EXPECT_EQ(kt::read_file(path).size(), c.rc == 0 ? avi_file_size(1, 1, c.frames) : 0) << c.frames;
    }
}

// Bytes that cannot reach the device fail the movie, whether the first
// failing write is a piece, zeros or what waits at the end; after the first
// failure nothing more is tried.
TEST(MovieFile, DeviceThatFailsWrites)
{
    for (const std::vector<Op>& ops : {std::vector<Op>{{false, 100}}, std::vector<Op>{{false, W + 1}, {false, 5}},
                                       std::vector<Op>{{true, 3 * W}}}) {
        const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(apply(fd, ops));
        close(fd);
    }
}

}  // namespace
