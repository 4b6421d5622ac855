// The movie file the renderer writes: layout, header values, index, what a
// real player (ffmpeg) makes of it, and the same bytes whatever it goes to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::uint16_t u16_at(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8); }

// Renders a movie in a fresh folder and keeps its bytes.
struct Movie {
    kt::ScratchDir dir;
    Bytes bytes;
    explicit Movie(const std::vector<std::string>& args)
    {
        dir.provide_font();
        dir.provide_clips();
        std::vector<std::string> all{"-o", "movie.avi"};
        all.insert(all.end(), args.begin(), args.end());
        const kt::RunResult r = kt::run_renderer_in(dir.path(), all);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out, "");
        bytes = kt::read_file(dir / "movie.avi");
    }
    std::string path() const { return dir / "movie.avi"; }
};

TEST(MovieLayout, AbcAt640x480)
{
    const Movie m({"-m", "ABC"});
    const Bytes& b = m.bytes;
    const int F = 33;
    const std::size_t frame = 640 * 480;
    ASSERT_EQ(b.size(), 10288818u);

    EXPECT_EQ(kt::text_at(b, 0), "RIFF");
    EXPECT_EQ(kt::u32_at(b, 4), 10288810u);
    EXPECT_EQ(kt::text_at(b, 8), "AVI ");
    EXPECT_EQ(kt::text_at(b, 12), "LIST");
    EXPECT_EQ(kt::u32_at(b, 16), 1318u);
    EXPECT_EQ(kt::text_at(b, 20), "hdrl");

    // Main header.
    EXPECT_EQ(kt::text_at(b, 24), "avih");
    EXPECT_EQ(kt::u32_at(b, 28), 56u);
    const std::uint32_t avih[] = {200000, 0, 0, 0x10, 33, 0, 2, 0, 640, 480, 0, 0, 0, 0};
    for (std::size_t k = 0; k < 14; ++k)
        EXPECT_EQ(kt::u32_at(b, 32 + 4 * k), avih[k]) << "avih field " << k;

    // Video stream.
    EXPECT_EQ(kt::text_at(b, 88), "LIST");
    EXPECT_EQ(kt::u32_at(b, 92), 1140u);
    EXPECT_EQ(kt::text_at(b, 96), "strl");
    EXPECT_EQ(kt::text_at(b, 100), "strh");
    EXPECT_EQ(kt::u32_at(b, 104), 56u);
    EXPECT_EQ(kt::text_at(b, 108), "vids");
    EXPECT_EQ(kt::text_at(b, 112), "DIB ");
    const std::uint32_t vstrh[] = {0, 0 /* priority, language */, 0, 100, 500, 0, 33, frame, 0, 0};
    for (std::size_t k = 0; k < 10; ++k)
        EXPECT_EQ(kt::u32_at(b, 116 + 4 * k), vstrh[k]) << "video strh field " << k;
    EXPECT_EQ(u16_at(b, 156), 0);  // rcFrame
    EXPECT_EQ(u16_at(b, 158), 0);
    EXPECT_EQ(u16_at(b, 160), 640);
    EXPECT_EQ(u16_at(b, 162), 480);
    EXPECT_EQ(kt::text_at(b, 164), "strf");
    EXPECT_EQ(kt::u32_at(b, 168), 1064u);
    const std::uint32_t bih[] = {40, 640, 480, 1 | 8 << 16, 0, frame, 0, 0, 256, 0};
    for (std::size_t k = 0; k < 10; ++k)
        EXPECT_EQ(kt::u32_at(b, 172 + 4 * k), bih[k]) << "bitmap header field " << k;
    for (std::size_t k = 0; k < 256; ++k)
        ASSERT_EQ(kt::u32_at(b, 212 + 4 * k), k % 2 ? 0x00FFFFFFu : 0u) << "palette " << k;

    // Audio stream.
    EXPECT_EQ(kt::text_at(b, 1236), "LIST");
    EXPECT_EQ(kt::u32_at(b, 1240), 94u);
    EXPECT_EQ(kt::text_at(b, 1244), "strl");
    EXPECT_EQ(kt::text_at(b, 1248), "strh");
    EXPECT_EQ(kt::text_at(b, 1256), "auds");
    EXPECT_EQ(kt::text_at(b, 1260), std::string("\x01\x00\x00\x00", 4));
    const std::uint32_t astrh[] = {0, 0, 0, 2, 22050, 0, 33 * 2205, 4410, 0, 2, 0, 0};
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(kt::u32_at(b, 1264 + 4 * k), astrh[k]) << "audio strh field " << k;
    EXPECT_EQ(kt::text_at(b, 1312), "strf");
    EXPECT_EQ(kt::u32_at(b, 1316), 18u);
    const Bytes wave = {1, 0, 1, 0, 0x11, 0x2B, 0, 0, 0x22, 0x56, 0, 0, 2, 0, 16, 0, 0, 0};
    EXPECT_EQ(Bytes(b.begin() + 1320, b.begin() + 1338), wave);

    EXPECT_EQ(kt::text_at(b, 1338), "JUNK");
    EXPECT_EQ(kt::u32_at(b, 1342), 2738u);
    EXPECT_EQ(kt::text_at(b, 4084), "LIST");
    EXPECT_EQ(kt::u32_at(b, 4088), 10283662u);
    EXPECT_EQ(kt::text_at(b, 4092), "movi");

    // Frames, and the index that points at them.
    const std::size_t index = 4096 + F * (4426 + frame);
    EXPECT_EQ(kt::text_at(b, index), "idx1");
    EXPECT_EQ(kt::u32_at(b, index + 4), 32u * F);
    for (int i = 0; i < F; ++i) {
        const std::size_t wb = 4096 + i * (4426 + frame), db = wb + 4418;
        ASSERT_EQ(kt::text_at(b, wb), "01wb") << i;
        ASSERT_EQ(kt::u32_at(b, wb + 4), 4410u) << i;
        ASSERT_EQ(kt::text_at(b, db), "00db") << i;
        ASSERT_EQ(kt::u32_at(b, db + 4), frame) << i;
        const std::size_t e = index + 8 + 32 * i;
        EXPECT_EQ(kt::text_at(b, e), "01wb");
        EXPECT_EQ(kt::u32_at(b, e + 4), 0u);
        EXPECT_EQ(kt::u32_at(b, e + 8), wb - 4092);
        EXPECT_EQ(kt::u32_at(b, e + 12), 4410u);
        EXPECT_EQ(kt::text_at(b, e + 16), "00db");
        EXPECT_EQ(kt::u32_at(b, e + 20), 0x10u);
        EXPECT_EQ(kt::u32_at(b, e + 24), db - 4092);
        EXPECT_EQ(kt::u32_at(b, e + 28), frame);
    }
    EXPECT_EQ(kt::u32_at(b, index + 8 + 8), 4u);      // first audio entry
    EXPECT_EQ(kt::u32_at(b, index + 8 + 24), 4422u);  // first video entry
}

// The soundtrack as stored: clicks under the typing, the chime under the hold.
TEST(MovieLayout, AudioChunksCarryTheClips)
{
    const Movie m({"-m", "ABC", "-s", "160x120"});
    const Bytes click = kt::read_file(std::string(KAVRO_DATA_DIR) + "/kavro5.wav");
    const Bytes chime = kt::read_file(std::string(KAVRO_DATA_DIR) + "/kavro6.wav");
    const std::size_t frame = 160 * 120;
    for (int i = 0; i < 33; ++i) {
        const std::size_t at = 4096 + i * (4426 + frame) + 8;
        const Bytes audio(m.bytes.begin() + at, m.bytes.begin() + at + 4410);
        Bytes want(4410, 0);
        if (i >= 5 && i < 8)
            want.assign(click.begin() + 44, click.end());
        else if (i >= 8 && i < 28)
            want.assign(chime.begin() + 44 + (i - 8) * 4410, chime.begin() + 44 + (i - 7) * 4410);
        ASSERT_EQ(audio, want) << "frame " << i;
    }
}

TEST(MovieLayout, FrameSizes)
{
    struct Case {
        const char* size;
        std::uint32_t frame_bytes;
    };
    for (const Case& c : {Case{"161x121", 19844}, Case{"160x120", 19200}, Case{"320x240", 76800}}) {
        SCOPED_TRACE(c.size);
        const Movie m({"-m", "A", "-s", c.size});
        const Bytes& b = m.bytes;
        EXPECT_EQ(b.size(), 4104 + 31 * (4458 + c.frame_bytes));
        EXPECT_EQ(kt::u32_at(b, 4096 + 4418 + 4), c.frame_bytes);  // first "00db"
        EXPECT_EQ(kt::u32_at(b, 128 + 16), c.frame_bytes);          // suggested buffer
        EXPECT_EQ(u16_at(b, 160), 640);                             // rcFrame stays 640 x 480
        EXPECT_EQ(u16_at(b, 162), 480);
        EXPECT_EQ(kt::u32_at(b, 1342), 2738u);
    }
}

// Read back as a player would: every index entry names, flags and sizes the
// chunk at its offset, and every chunk of the movi list has its entry, in order.
TEST(MovieLayout, IndexEntriesMatchTheirChunks)
{
    for (const char* size : {"161x121", "33x7", "160x120"}) {
        SCOPED_TRACE(size);
        const Movie m({"-m", "AB", "-s", size});
        const Bytes& b = m.bytes;
        ASSERT_GE(b.size(), 4104u);
        ASSERT_EQ(kt::text_at(b, 4084), "LIST");
        ASSERT_EQ(kt::text_at(b, 4092), "movi");
        const std::size_t movi = 4092;  // offsets count from the list's type
        const std::size_t movi_end = 4092 + kt::u32_at(b, 4088);
        std::vector<std::size_t> chunks;
        for (std::size_t at = movi + 4; at + 8 <= movi_end;) {
            chunks.push_back(at);
            const std::size_t size = kt::u32_at(b, at + 4);
            at += 8 + size + (size & 1);
        }
        ASSERT_EQ(chunks.size(), 2u * 32);
        const std::size_t index = movi_end + (movi_end & 1);
        ASSERT_EQ(kt::text_at(b, index), "idx1");
        ASSERT_EQ(kt::u32_at(b, index + 4), 16u * chunks.size());
        ASSERT_EQ(index + 8 + 16 * chunks.size(), b.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const std::size_t e = index + 8 + 16 * i;
            const std::string id = kt::text_at(b, e);
            const std::size_t at = movi + kt::u32_at(b, e + 8);
            EXPECT_EQ(at, chunks[i]) << "entry " << i;
            ASSERT_LE(at + 8, b.size()) << "entry " << i;
            EXPECT_EQ(kt::text_at(b, at), id) << "entry " << i;
            EXPECT_EQ(kt::u32_at(b, e + 12), kt::u32_at(b, at + 4)) << "entry " << i;
            EXPECT_EQ(id, i % 2 ? "00db" : "01wb") << "entry " << i;
            EXPECT_EQ(kt::u32_at(b, e + 4), id == "00db" ? 0x10u : 0u) << "entry " << i << " flags";
        }
    }
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The movie written to a file, to "-" and to a pipe: the same bytes, which
// ffprobe reads from the pipe. On a filesystem that has holes, the file's
// black pages take no disk.
TEST(MovieOutputs, FilePipeAndStandardOutputAgree)
{
    const Movie m({"-u", "カヴロ", "-s", "640x480"});
    const std::string in_dir = "cd " + quoted(m.dir.path()) + " && " + quoted(KAVROAVI2_PATH) + " -u カヴロ -s 640x480";
    struct Case {
        const char* how;
        std::string command;  // leaves the movie in out.avi
    };
    for (const Case& c : {Case{"-o - into a pipe", in_dir + " -o - | cat > out.avi"},
                          Case{"/dev/stdout into a pipe", in_dir + " -o /dev/stdout | cat > out.avi"},
                          Case{"-o - into a file", in_dir + " -o - > out.avi"},
                          Case{"./- is a file", in_dir + " -o ./- && mv ./- out.avi"}}) {
        SCOPED_TRACE(c.how);
        const kt::RunResult r = kt::run_shell(c.command + " && echo done");
        EXPECT_EQ(r.out, "done\n");
        EXPECT_TRUE(kt::read_file(m.dir / "out.avi") == m.bytes);
    }

    const kt::RunResult probe = kt::run_shell(in_dir + " -o - | ffprobe -v error -show_entries stream=codec_name,nb_frames -of csv=p=0 -");
    EXPECT_EQ(probe.out, "rawvideo,33\npcm_s16le,72765\n");

    // The pages left out read back as the zeros they stand for (above), and
    // take no blocks: most of the movie is black.
    struct stat st {};
    ASSERT_EQ(stat(m.path().c_str(), &st), 0);
    const kt::RunResult filesystem = kt::run_shell("stat -f -c %T " + quoted(m.dir.path()));
    if (filesystem.out == "ext2/ext3\n" || filesystem.out == "tmpfs\n" || filesystem.out == "xfs\n" || filesystem.out == "btrfs\n")
        EXPECT_LT(st.st_blocks * 512, st.st_size / 2) << filesystem.out;
    else
        std::printf("%s: no holes expected\n", filesystem.out.c_str());
}

// With "-o -" a failure is told on standard error: on standard output it
// would be taken for the movie's last bytes.
TEST(MovieOutputs, StandardOutputThatFails)
{
    const Movie m({"-u", "A"});
    const std::string run = "cd " + quoted(m.dir.path()) + " && " + quoted(KAVROAVI2_PATH) + " -u A -o - ";
    const kt::RunResult full = kt::run_shell(run + "2>&1 >/dev/full; echo \"exit $?\"");
    EXPECT_EQ(full.out, "Error:output file cannot write\nexit 1\n");
    // A reader that leaves early fails the run too, with a word, not a signal.
    const kt::RunResult early =
        kt::run_shell("{ " + run + "2>err.txt; echo \"exit $?\" >rc.txt; } | head -c 10 >/dev/null; cd " + quoted(m.dir.path()) + " && cat rc.txt err.txt");
    EXPECT_EQ(early.out, "exit 1\nError:output file cannot write\n");
    // Named as a path, standard output is the movie all the same: the word goes to standard error.
    const kt::RunResult named = kt::run_shell("{ cd " + quoted(m.dir.path()) + " && " + quoted(KAVROAVI2_PATH) +
                                              " -u A -o /dev/stdout 2>err.txt; echo \"exit $?\" >rc.txt; } | head -c 10 >/dev/null; cd " +
                                              quoted(m.dir.path()) + " && cat rc.txt err.txt");
    EXPECT_EQ(named.out, "exit 1\nError:output file cannot write\n");
}

// ffprobe and ffmpeg read the movie as a player would.
TEST(MovieInPlayer, FfmpegDecodesEveryFrame)
{
    const Movie m({"-u", "カヴロ", "-s", "320x240"});
    const kt::RunResult probe = kt::run_shell(
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_type,codec_name,pix_fmt,width,height,r_frame_rate,sample_rate,channels,nb_read_frames "
        "-of compact=p=0:nk=0 '" + m.path() + "'");
    ASSERT_EQ(probe.exit_code, 0);
    const std::string lines = probe.out;
    ASSERT_EQ(lines.substr(0, lines.find('\n')),
              "codec_name=rawvideo|codec_type=video|width=320|height=240|pix_fmt=pal8|r_frame_rate=5/1|nb_read_frames=33");
    EXPECT_EQ(lines.substr(lines.find('\n') + 1, lines.rfind('|') - lines.find('\n') - 1),
              "codec_name=pcm_s16le|codec_type=audio|sample_rate=11025|channels=1|r_frame_rate=0/0");

    // The decoded sound is the stored soundtrack, sample for sample.
    const kt::RunResult sound = kt::run_shell("ffmpeg -v error -i '" + m.path() + "' -map 0:a -f s16le -");
    ASSERT_EQ(sound.exit_code, 0);
    ASSERT_EQ(sound.out.size(), 33u * 4410);
    for (int i = 0; i < 33; ++i) {
        const std::size_t at = 4096 + i * (4426 + 320 * 240) + 8;
        ASSERT_EQ(sound.out.substr(i * 4410, 4410), std::string(m.bytes.begin() + at, m.bytes.begin() + at + 4410)) << i;
    }

    const kt::RunResult decode = kt::run_shell("ffmpeg -v error -xerror -i '" + m.path() + "' -f null - 2>&1");
    EXPECT_EQ(decode.exit_code, 0);
    EXPECT_EQ(decode.out, "");

    // Frame 6 ("ヴ" alone) decoded to grey: white exactly where the layout drew.
    const std::string png = m.dir / "frame6.png";
    const kt::RunResult grab = kt::run_shell("ffmpeg -v error -i '" + m.path() + "' -vf \"select=eq(n\\,6)\" -frames:v 1 '" + png +
                                             "' && ffmpeg -v error -i '" + png + "' -f rawvideo -pix_fmt gray -");
    ASSERT_EQ(grab.exit_code, 0);
    ASSERT_EQ(grab.out.size(), 320u * 240);
    const std::size_t db = 4096 + 6 * (4426 + 320 * 240) + 4418 + 8;
    int white = 0, wrong = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const int stored = m.bytes[db + (239 - y) * 320 + x];  // rows bottom-up
            const auto shown = static_cast<unsigned char>(grab.out[y * 320 + x]);
            white += stored;
            wrong += shown != (stored ? 255 : 0);
        }
    EXPECT_EQ(wrong, 0);
    // The cell is 216 px at (52, 12): the glyph lies within it.
    EXPECT_GT(white, 2000);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (m.bytes[db + (239 - y) * 320 + x]) {
                ASSERT_TRUE(x >= 52 && x < 52 + 216 && y >= 12 && y < 12 + 216) << x << "," << y;
            }
}

}  // namespace
