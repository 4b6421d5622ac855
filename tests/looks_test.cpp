// The movie's looks: its two colours, a font by name, and the animated GIF,
// each checked against the AVI the renderer makes of the same title.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "avi_writer.h"
#include "contract.h"
#include "settings.h"
#include "test_support.h"

namespace {

using kt::quoted;

using kt::shell_out;

void prepare(const kt::ScratchDir& dir) { dir.provide_inputs(); }

std::string font_file_of(const char* family)
{
    std::string file = kt::run_shell(std::string("readlink -f \"$(fc-match -f '%{file}' ") + quoted(family) + ")\"").out;
    while (!file.empty() && file.back() == '\n')
        file.pop_back();
    return file;
}

// Every frame of a movie decoded to RGB by ffmpeg, one after another.
std::string rgb_frames(const std::string& movie, const char* demuxer = nullptr)
{
    return shell_out("ffmpeg -v error -nostdin " + std::string(demuxer ? std::string("-f ") + demuxer + " " : "") +
                     "-i " + quoted(movie) + " -f rawvideo -pix_fmt rgb24 - | md5sum");
}

RenderSettings parsed(const std::vector<const char*>& args)
{
    std::vector<const char*> argv{"kavroavi2"};
    argv.insert(argv.end(), args.begin(), args.end());
    RenderSettings s{};
    parse_command_line(s, static_cast<int>(argv.size()), argv.data());
    return s;
}

// The options as the command line's rules have them: either case, the last
// one wins, a value that names no colour is kept as none, and like "-u" and
// "-f" they take no other option's value.
TEST(Looks, ColourAndFontOptions)
{
    const struct {
        std::vector<const char*> args;
        std::uint32_t background, text;
        bool font_named;
        const char* font;
        const char* title;
    } cases[] = {
        {{}, 0x000000, 0xFFFFFF, false, "", "SAMPLE"},
        {{"--text-colour", "red"}, 0x000000, 0xFF0000, false, "", "SAMPLE"},
        {{"--TEXT-COLOR", "#0a0B0c"}, 0x000000, 0x0A0B0C, false, "", "SAMPLE"},
        {{"--Background", "Navy"}, 0x000080, 0xFFFFFF, false, "", "SAMPLE"},
        {{"--background", "#abc", "--text-color", "GREY"}, 0xAABBCC, 0x808080, false, "", "SAMPLE"},
        {{"--background", "nope"}, NO_COLOUR, 0xFFFFFF, false, "", "SAMPLE"},
        {{"--background", "nope", "--background", "white"}, 0xFFFFFF, 0xFFFFFF, false, "", "SAMPLE"},
        {{"--background", "#12345"}, NO_COLOUR, 0xFFFFFF, false, "", "SAMPLE"},
        {{"--background", "#1234567"}, NO_COLOUR, 0xFFFFFF, false, "", "SAMPLE"},
        {{"--background", "#12345g"}, NO_COLOUR, 0xFFFFFF, false, "", "SAMPLE"},
        {{"--background", " red"}, NO_COLOUR, 0xFFFFFF, false, "", "SAMPLE"},
        {{"--text-colour"}, 0x000000, 0xFFFFFF, false, "", "SAMPLE"},
        {{"--font", "IPAGothic"}, 0x000000, 0xFFFFFF, true, "IPAGothic", "SAMPLE"},
        {{"--FONT", "a.ttf", "--font", "Noto Sans CJK JP"}, 0x000000, 0xFFFFFF, true, "Noto Sans CJK JP", "SAMPLE"},
        {{"--font", ""}, 0x000000, 0xFFFFFF, true, "", "SAMPLE"},
        {{"--font", " "}, 0x000000, 0xFFFFFF, true, "", "SAMPLE"},
        {{"-m", "--font", "x"}, 0x000000, 0xFFFFFF, false, "", "--font"},
        {{"-u", "--background", "red"}, 0x000000, 0xFFFFFF, false, "", "--background"},
        {{"--font", "-m", "AB"}, 0x000000, 0xFFFFFF, true, "-m", "SAMPLE"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const char* a : c.args)
            trace += std::string("[") + a + "] ";
        SCOPED_TRACE(trace);
        const RenderSettings s = parsed(c.args);
        EXPECT_EQ(s.colours.background, c.background);
        EXPECT_EQ(s.colours.text, c.text);
        EXPECT_EQ(s.font_named, c.font_named);
        EXPECT_STREQ(s.font, c.font);
        std::string title;
        for (int i = 0; s.title[i] != 0; ++i)
            title += static_cast<char>(s.title[i]);
        EXPECT_EQ(title, c.title);
    }
    // A value too long for the field leaves none, refused as a font not found.
    const std::string long_name(PATH_CAPACITY, 'a');
    const RenderSettings s = parsed({"--font", long_name.c_str()});
    EXPECT_TRUE(s.font_named);
    EXPECT_STREQ(s.font, "");
}

// Refused values get the existing lines, and leave an earlier movie as it was.
TEST(Looks, RefusedValues)
{
    kt::ScratchDir dir;
    prepare(dir);
    kt::copy_file(font_file_of("IPAGothic"), dir / "gothic.ttf");
    const struct {
        std::vector<std::string> args;
        const char* out;
        const char* output;
    } cases[] = {
        {{"--text-colour", "reddish"}, kt::OPEN, "movie.avi"},
        {{"--background", "#00000"}, kt::OPEN, "movie.avi"},
        {{"--background", "#000", "-f", "gif"}, "", "movie.avi"},
        {{"--font", "No Such Family Anywhere"}, kt::FONT, "movie.avi"},
        {{"--font", "missing.ttf"}, kt::FONT, "movie.avi"},
        {{"--font", "./missing.ttf"}, kt::FONT, "movie.avi"},
        {{"--font", "kavro5.wav"}, kt::FONT, "movie.avi"},
        {{"--font", ""}, kt::FONT, "movie.avi"},
        // The font is an input, never the output.
        {{"--font", "gothic.ttf"}, kt::OPEN, "gothic.ttf"},
        {{"--font", dir / "gothic.ttf", "-f", "gif"}, kt::OPEN, "gothic.ttf"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& a : c.args)
            trace += "[" + a + "] ";
        SCOPED_TRACE(trace);
        kt::write_file(dir / "movie.avi", kt::OLD_MOVIE);
        const kt::FileState before = kt::state_of(dir / c.output);
        std::vector<std::string> args{"-u", "AB", "-s", "64x48", "-o", c.output};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const kt::RunResult r = kt::run_renderer_in(dir.path(), args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, *c.out == '\0' ? 0 : 1);
        if (*c.out != '\0') {
            EXPECT_EQ(kt::state_of(dir / c.output), before);
        }
    }
    // A GIF that cannot be written whole is no GIF: the write message, the
    // earlier movie left as it was (the output is the AVI's).
    EXPECT_EQ(kt::run_renderer_in(dir.path(), {"-u", "AB", "-f", "gif", "-o", "/dev/full"}).out, kt::WRITE);
    kt::write_file(dir / "movie.gif", kt::OLD_MOVIE);
    const kt::RunResult limited = kt::run_shell("cd " + quoted(dir.path()) + " && ulimit -f 8 && " + quoted(KAVROAVI2_PATH) +
                                                " -u 'カヴロの敵はカヴロ' -f gif -o movie.gif");
    EXPECT_EQ(limited.out, kt::WRITE);
    EXPECT_EQ(kt::read_file(dir / "movie.gif"), kt::OLD_MOVIE);
    EXPECT_TRUE(kt::hidden_files(dir.path()).empty());
}

// The colours are the palette's two entries, alternating; every other byte
// of the movie is the default movie's, holes included.
TEST(Looks, ColoursAreThePalettesEntries)
{
    kt::ScratchDir dir;
    prepare(dir);
    const std::vector<std::string> title{"-u", "カヴロAB", "-s", "161x121"};
    auto with = [&](std::vector<std::string> args, const std::string& name) {
        args.insert(args.begin(), title.begin(), title.end());
        args.insert(args.end(), {"-o", name});
        EXPECT_EQ(kt::run_renderer_in(dir.path(), args).exit_code, 0);
        return kt::read_whole(dir / name);
    };
    const kt::Bytes plain = with({}, "plain.avi");
    const kt::Bytes named = with({"--text-colour", "white", "--background", "#000"}, "named.avi");
    EXPECT_EQ(named, plain);
    const kt::Bytes coloured = with({"--text-colour", "Gold", "--background", "#123456"}, "coloured.avi");
    ASSERT_EQ(coloured.size(), plain.size());
    constexpr std::size_t PALETTE_AT = 212;
    for (std::size_t k = 0; k < 256; ++k)
        EXPECT_EQ(kt::u32_at(coloured, PALETTE_AT + 4 * k), k % 2 ? 0xFFD700u : 0x123456u) << "entry " << k;
    EXPECT_TRUE(std::equal(coloured.begin(), coloured.begin() + PALETTE_AT, plain.begin()));
    EXPECT_TRUE(std::equal(coloured.begin() + PALETTE_AT + 1024, coloured.end(), plain.begin() + PALETTE_AT + 1024));
    // The background stays zero bytes on disk: a file with holes.
    EXPECT_EQ(shell_out("stat -c %b " + quoted(dir / "coloured.avi")), shell_out("stat -c %b " + quoted(dir / "plain.avi")));
}

// A family by name is the family's file, as if it were "msmincho.ttc", and a
// font file by path the same; characters it lacks come from the fallbacks as
// before.
TEST(Looks, FontByName)
{
    const std::string gothic = font_file_of("IPAGothic");
    if (gothic.find("ipag") == std::string::npos)
        GTEST_SKIP() << "IPAGothic is not installed (fonts-ipafont-gothic)";
    for (const char* text : {"カヴロの敵AB", "한국어カ"}) {
        SCOPED_TRACE(text);
        kt::ScratchDir as_file, by_name;
        prepare(by_name);
        as_file.provide_clips();
        kt::copy_file(gothic, as_file / "msmincho.ttc");
        const std::vector<std::string> args{"-u", text, "-s", "320x240", "-o", "movie.avi"};
        ASSERT_EQ(kt::run_renderer_in(as_file.path(), args).exit_code, 0);
        const kt::Bytes want = kt::read_whole(as_file / "movie.avi");
        for (const std::string& font : {std::string("IPAGothic"), std::string("ipagothic"), gothic}) {
            SCOPED_TRACE(font);
            std::vector<std::string> named = args;
            named.insert(named.end(), {"--font", font});
            ASSERT_EQ(kt::run_renderer_in(by_name.path(), named).exit_code, 0);
            EXPECT_EQ(kt::read_whole(by_name / "movie.avi"), want);
        }
        ASSERT_EQ(kt::run_renderer_in(by_name.path(), args).exit_code, 0);
        EXPECT_NE(kt::read_whole(by_name / "movie.avi"), want) << "the default font is a Mincho";
    }
}

// The GIF is the AVI's frames exactly, decoded by ffmpeg and by ImageMagick:
// as many, a frame's time each, looping for ever, no sound; the same into a pipe.
TEST(Looks, GifIsTheAvisFrames)
{
    kt::ScratchDir dir;
    prepare(dir);
    const std::vector<std::vector<std::string>> cases = {
        {"-u", "ABCA", "-s", "64x48"},
        {"-u", "カヴロの敵はカヴロ", "-s", "161x121", "--text-colour", "#ffd700", "--background", "navy"},
        {"-u", "W", "-s", "300x200", "-x", "-20", "-y", "-30", "--background", "white", "--text-colour", "black"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[1] + " " + c[3]);
        std::vector<std::string> avi = c, gif = c;
        avi.insert(avi.end(), {"-o", "movie.avi"});
        gif.insert(gif.end(), {"-f", "gif", "-o", "movie.gif"});
        ASSERT_EQ(kt::run_renderer_in(dir.path(), avi).exit_code, 0);
        const kt::RunResult r = kt::run_renderer_in(dir.path(), gif);
        ASSERT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out, "");
        const std::string frames = shell_out("ffprobe -v error -count_frames -select_streams v -show_entries "
                                             "stream=nb_read_frames -of csv=p=0 " + quoted(dir / "movie.avi"));
        EXPECT_EQ(shell_out("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + quoted(dir / "movie.gif")),
                  "gif\n");
        EXPECT_EQ(rgb_frames(dir / "movie.gif", "gif"), rgb_frames(dir / "movie.avi"));
        EXPECT_EQ(shell_out("convert " + quoted(dir / "movie.gif") + " -coalesce -depth 8 rgb:- | md5sum"),
                  rgb_frames(dir / "movie.avi"));
        // Delays in hundredths of a second, one line a frame.
        const std::string delays = shell_out("identify -format '%T\\n' " + quoted(dir / "movie.gif"));
        EXPECT_EQ(delays, kt::repeat("20\n", std::atoi(frames.c_str())));
        const kt::Bytes bytes = kt::read_whole(dir / "movie.gif");
        const std::string loop_for_ever("NETSCAPE2.0\x03\x01\x00\x00", 16);
        EXPECT_NE(std::search(bytes.begin(), bytes.end(), loop_for_ever.begin(), loop_for_ever.end()), bytes.end());
        const kt::RunResult piped = kt::run_shell("cd " + quoted(dir.path()) + " && " + quoted(KAVROAVI2_PATH) + " " +
                                                  [&] {
                                                      std::string a;
                                                      for (const auto& s : c)
                                                          a += quoted(s) + " ";
                                                      return a;
                                                  }() + "-f gif -o - | cmp - movie.gif");
        EXPECT_EQ(piped.exit_code, 0);
    }
}

// The compressed formats show the same colours: the all-background first
// frame in the background's colour, every frame close to the AVI's in RGB,
// and kavroenc --from-avi takes the coloured AVI.
TEST(Looks, EncodedColours)
{
    kt::ScratchDir dir;
    prepare(dir);
    const std::vector<std::string> title{"-u", "カヴロAB", "-s", "161x121", "--text-colour", "gold", "--background", "#203080"};
    std::vector<std::string> avi = title;
    avi.insert(avi.end(), {"-o", "movie.avi"});
    ASSERT_EQ(kt::run_renderer_in(dir.path(), avi).exit_code, 0);
    for (const char* format : {"mp4", "webm"}) {
        for (bool from_avi : {false, true}) {
            SCOPED_TRACE(std::string(format) + (from_avi ? " from the AVI" : ""));
            const std::string name = std::string("movie.") + format;
            if (from_avi) {
                ASSERT_EQ(kt::run_shell("cd " + quoted(dir.path()) + " && " + quoted(KAVROENC_PATH) + " " +
                                        ENCODER_FROM_AVI + " " + format + " < movie.avi > " + name + " 2>/dev/null")
                              .exit_code,
                          0);
            } else {
                std::vector<std::string> args = title;
                args.insert(args.end(), {"-f", format, "-o", name});
                ASSERT_EQ(kt::run_renderer_in(dir.path(), args).exit_code, 0);
            }
            const std::string first = shell_out("ffmpeg -v error -nostdin -i " + quoted(dir / name) +
                                                " -frames:v 1 -vf crop=8:8:0:0 -f rawvideo -pix_fmt rgb24 - | od -An -tu1 -w3 -v | head -n 1");
            int r = 0, g = 0, b = 0;
            ASSERT_EQ(std::sscanf(first.c_str(), "%d %d %d", &r, &g, &b), 3) << first;
            EXPECT_NEAR(r, 0x20, 3);
            EXPECT_NEAR(g, 0x30, 3);
            EXPECT_NEAR(b, 0x80, 3);
            // Luma as the other formats' tests have it; RGB within what 4:2:0
            // leaves of small coloured glyphs (a colour gone wrong is far below).
            for (const auto& [filters, field, lowest] :
                 {std::make_tuple("[0:v]format=gray,crop=161:121:0:0[a];[1:v]format=yuv420p,format=gray[b]", "psnr_y:", 35.0),
                  std::make_tuple("[0:v]format=rgb24,crop=161:121:0:0[a];[1:v]format=rgb24[b]", "psnr_avg:", 20.0)}) {
                const std::string stats = dir / "psnr.txt";
                shell_out("ffmpeg -v error -nostdin -i " + quoted(dir / name) + " -i " + quoted(dir / "movie.avi") +
                          " -lavfi '" + filters + ";[a][b]psnr=stats_file=" + stats + "' -f null -");
                const kt::Bytes text = kt::read_file(stats);
                const std::string s(text.begin(), text.end());
                const std::size_t skip = std::strlen(field);
                int frames = 0;
                for (std::size_t at = s.find(field); at != std::string::npos; at = s.find(field, at + 1), ++frames)
                    EXPECT_GE(std::strtod(s.c_str() + at + skip, nullptr), lowest) << field << " frame " << frames;
                EXPECT_EQ(frames, 5 + 5 + 20 + 5);
            }
        }
    }
}

// Every frame of a movie as raw pixels, decoded by the command given
// ("%s" for the movie's name), whose output is one frame after another.
kt::Bytes decoded(const std::string& command, const std::string& movie, const kt::ScratchDir& dir)
{
    std::string line = command;
    line.replace(line.find("%s"), 2, quoted(movie));
    shell_out(line + " > " + quoted(dir / "frames.raw"));
    return kt::read_file(dir / "frames.raw");
}

// A transparent background: each background pixel alpha 0, each text pixel
// opaque in the text's colour, frame for frame the AVI's text pixels (the
// alpha exactly in every format, the colours too but through the WebM's
// YUV); the text's colour under alpha 0 in the MOV; the same bytes from
// kavroenc --from-avi; the formats without alpha refuse it and leave the
// earlier file.
TEST(Looks, TransparentBackground)
{
    kt::ScratchDir dir;
    prepare(dir);
    constexpr int W = 161, H = 121;
    const std::uint8_t gold[3] = {0xFF, 0xD7, 0x00};
    const std::vector<std::string> title{"-u", "カヴロの敵AB", "-s", "161x121", "--text-colour", "gold"};
    std::vector<std::string> avi = title;
    avi.insert(avi.end(), {"-o", "movie.avi"});
    ASSERT_EQ(kt::run_renderer_in(dir.path(), avi).exit_code, 0);
    // The AVI's text pixels: those not in its black background.
    const kt::Bytes avi_rgb =
        decoded("ffmpeg -v error -nostdin -i %s -f rawvideo -pix_fmt rgb24 -", dir / "movie.avi", dir);
    const std::size_t pixels = W * H, frames = avi_rgb.size() / (3 * pixels);
    ASSERT_EQ(frames, 5u + 7u + 20u + 5u);
    const std::string crop = " -vf format=rgba,crop=161:121:0:0 -f rawvideo -pix_fmt rgba -";
    const struct {
        const char* format;
        const char* decoder;  // into RGBA
        bool lossless;        // the colours exactly; the alpha is exact in every one
    } cases[] = {
        // FFmpeg's own VP9 decoder leaves the alpha out. The colours go
        // through 4:2:0 YUV and back.
        {"webm", "ffmpeg -v error -nostdin -c:v libvpx-vp9 -i %s", false},
        {"mov", "ffmpeg -v error -nostdin -i %s", true},
        {"gif", "ffmpeg -v error -nostdin -f gif -i %s", true},
        {"gif", "convert %s -coalesce -depth 8 rgba:-", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " by " + c.decoder);
        const std::string name = std::string("movie.") + c.format;
        std::vector<std::string> args = title;
        args.insert(args.end(), {"--background", "transparent", "-f", c.format, "-o", name});
        const kt::RunResult made = kt::run_renderer_in(dir.path(), args);
        ASSERT_EQ(made.exit_code, 0) << made.out;
        const kt::RunResult converted =
            kt::run_shell("cd " + quoted(dir.path()) + " && " + quoted(KAVROENC_PATH) + " " + ENCODER_FROM_AVI + " " +
                          c.format + " " + ENCODER_TRANSPARENT + " < movie.avi > converted 2>/dev/null");
        ASSERT_EQ(converted.exit_code, 0);
        EXPECT_EQ(kt::read_file(dir / "converted"), kt::read_file(dir / name));

        const bool by_ffmpeg = std::strncmp(c.decoder, "ffmpeg", 6) == 0;
        const kt::Bytes rgba = decoded(c.decoder + (by_ffmpeg ? crop : std::string()), dir / name, dir);
        ASSERT_EQ(rgba.size(), 4 * pixels * frames);
        std::size_t wrong_alpha = 0, wrong_colour = 0;
        for (std::size_t p = 0; p < pixels * frames; ++p) {
            const std::uint8_t* a = avi_rgb.data() + 3 * p;
            const std::uint8_t* o = rgba.data() + 4 * p;
            const int want = (a[0] | a[1] | a[2]) != 0 ? 255 : 0;
            wrong_alpha += o[3] != want;
            // Where it shows, the text's colour; under alpha 0 too, where the decoder keeps it.
            if (want != 0 || std::strcmp(c.format, "mov") == 0)
                wrong_colour += std::abs(o[0] - gold[0]) + std::abs(o[1] - gold[1]) + std::abs(o[2] - gold[2]) >
                                (c.lossless ? 0 : 24);
        }
        EXPECT_EQ(wrong_alpha, 0u);
        if (c.lossless)
            EXPECT_EQ(wrong_colour, 0u);
        else
            EXPECT_LE(wrong_colour, pixels * frames / 1000);
    }

    // A player that leaves VP9's alpha out still shows the title: the text
    // bright on black (the text's colour only beside it, where a chroma
    // sample takes in a text pixel), not a frame all in the text's colour.
    {
        const kt::Bytes rgb = decoded(
            "ffmpeg -v error -nostdin -i %s -vf format=rgb24,crop=161:121:0:0 -f rawvideo -pix_fmt rgb24 -",
            dir / "movie.webm", dir);
        ASSERT_EQ(rgb.size(), 3 * pixels * frames);
        std::size_t dim_text = 0, lit_background = 0, background = 0;
        for (std::size_t p = 0; p < pixels * frames; ++p) {
            const std::uint8_t* a = avi_rgb.data() + 3 * p;
            const std::uint8_t* o = rgb.data() + 3 * p;
            const int brightest = std::max({o[0], o[1], o[2]}), darkest = std::min({o[0], o[1], o[2]});
            if ((a[0] | a[1] | a[2]) != 0) {
                dim_text += brightest < 128;
            } else {
                ++background;
                lit_background += brightest - darkest > 16 || brightest > 64;
            }
        }
        EXPECT_LE(dim_text, pixels * frames / 100);
        EXPECT_LE(lit_background, background / 10);
    }

    // No alpha in an AVI or an MP4: the output message, the earlier file kept.
    for (const char* format : {"avi", "mp4"}) {
        SCOPED_TRACE(format);
        kt::write_file(dir / "earlier.out", kt::OLD_MOVIE);
        std::vector<std::string> args = title;
        args.insert(args.end(), {"--background", "transparent", "-f", format, "-o", "earlier.out"});
        const kt::RunResult r = kt::run_renderer_in(dir.path(), args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, kt::OPEN);
        EXPECT_EQ(kt::read_file(dir / "earlier.out"), kt::OLD_MOVIE);
        const kt::RunResult converted =
            kt::run_shell("cd " + quoted(dir.path()) + " && " + quoted(KAVROENC_PATH) + " " + ENCODER_FROM_AVI + " " +
                          format + " " + ENCODER_TRANSPARENT + " < movie.avi 2>/dev/null | wc -c");
        EXPECT_EQ(converted.out, "0\n");
    }
    EXPECT_TRUE(kt::hidden_files(dir.path()).empty());
}

}  // namespace
