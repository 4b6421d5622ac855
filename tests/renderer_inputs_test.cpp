// The inputs of a whole run: where the font and clips are found, inputs
// that are never outputs, fonts changed under a run, FIFOs and hostile clips.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "font_match.h"
#include "test_support.h"

namespace {

using namespace kt;  // the run helpers: messages, folders, what a run leaves

// A file missing from the working folder comes from the installation: the
// clips from PREFIX/share/kavro/ (or, in the build tree, beside the program),
// the font from fontconfig. A file that is there but bad is reported as before.
TEST(DataFiles, WorkingFolderFirstThenInstalled)
{
    enum Install { BUILD_TREE, PREFIX_WITH_CLIPS, PREFIX_WITHOUT_CLIPS };
    struct Case {
        const char* name;
        unsigned folder;
        Install install;
        bool system_fonts;
        const char* out;
    };
    for (const Case& c : {
             Case{"empty_folder_installed", 0, PREFIX_WITH_CLIPS, true, ""},
             Case{"empty_folder_build_tree", 0, BUILD_TREE, true, ""},
             Case{"font_from_folder_clips_installed", WITH_FONT, PREFIX_WITH_CLIPS, false, ""},
             Case{"clips_from_folder_font_from_fontconfig", WITH_CLIPS, PREFIX_WITHOUT_CLIPS, true, ""},
             Case{"clips_nowhere", WITH_FONT, PREFIX_WITHOUT_CLIPS, true, WAVE},
             Case{"font_nowhere", 0, PREFIX_WITH_CLIPS, false, FONT},
             Case{"bad_font_in_folder_is_reported", GARBAGE_FONT, PREFIX_WITH_CLIPS, true, FONT},
             Case{"bad_clip_in_folder_is_reported", BROKEN_SHORT, PREFIX_WITH_CLIPS, true, WAVE},
             Case{"clip_that_is_a_folder_is_reported", LONG_IS_FOLDER, PREFIX_WITH_CLIPS, true, WAVE},
             Case{"dangling_link_is_reported", SHORT_DANGLING, PREFIX_WITH_CLIPS, true, WAVE},
         }) {
        SCOPED_TRACE(c.name);
        kt::ScratchDir dir, prefix;
        prepare(dir, c.folder);
        std::vector<std::string> argv{c.install == BUILD_TREE ? std::string(KAVROAVI2_PATH)
                                                              : install_renderer(prefix, c.install == PREFIX_WITH_CLIPS)};
        for (const char* a : {"-u", "カヴロの敵はカヴロ", "-s", "160x120", "-o", "t.avi"})
            argv.push_back(a);
        std::vector<std::string> env;
        if (!c.system_fonts)
            env.push_back(no_system_fonts(prefix));
        const kt::RunResult r = kt::run_program_in(dir.path(), argv, env);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, *c.out ? 1 : 0);
        EXPECT_EQ(kt::file_exists(dir / "t.avi"), !*c.out);
    }
}

// With nothing in the working folder, the movie is the one the same font and
// clips make when they are there.
TEST(DataFiles, InstalledFilesMakeTheSameMovie)
{
    const FontMatch font = match_japanese_font(false);
    ASSERT_TRUE(font.found());
    if (font.index != 0)
        GTEST_SKIP() << "fontconfig's font is face " << font.index << " of " << font.file;
    kt::ScratchDir empty, full, prefix;
    kt::copy_file(font.file, full / "msmincho.ttc");
    full.provide_clips();
    std::vector<std::string> argv{install_renderer(prefix, true), "-u", "カヴロの敵はカヴロ", "-s", "320x240", "-o", "t.avi"};
    ASSERT_EQ(kt::run_program_in(empty.path(), argv).exit_code, 0);
    ASSERT_EQ(kt::run_program_in(full.path(), argv).exit_code, 0);
    const Bytes movie = kt::read_file(empty / "t.avi");
    EXPECT_EQ(movie.size(), 4104u + 39 * (4458 + 320 * 240));
    EXPECT_TRUE(movie == kt::read_file(full / "t.avi"));
}

// The font fontconfig gave is read while frames are drawn, as one in the
// working folder is: a movie written over it would cut it short too.
TEST(DataFiles, OutputThatIsTheSystemFontKeepsIt)
{
    kt::ScratchDir dir, prefix;
    std::filesystem::create_directories(prefix / "fonts");
    const std::string font = prefix / "fonts/mincho.ttf";
    kt::copy_file(KAVRO_TEST_FONT, font);
    kt::write_file(prefix / "fonts.conf", kt::text("<fontconfig><dir>" + (prefix / "fonts") + "</dir><cachedir>" +
                                                   (prefix / "cache") + "</cachedir></fontconfig>\n"));
    const Bytes before = kt::read_file(font);
    const kt::RunResult r = kt::run_program_in(dir.path(), {install_renderer(prefix, true), "-m", "AB", "-o", font},
                                               {"FONTCONFIG_FILE=" + (prefix / "fonts.conf")});
    EXPECT_EQ(r.out, OPEN);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(kt::read_file(font) == before);
}

// An output that is the font or a clip, by any name or link, is refused
// before anything is written: the input keeps its bytes (the font was once
// cut short under FreeType, a bus error), and later runs still work.
TEST(Refused, OutputThatIsAnInputKeepsIt)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    std::filesystem::create_directory(dir / "sub");
    ASSERT_EQ(symlink("msmincho.ttc", (dir / "font-link.avi").c_str()), 0);
    ASSERT_EQ(link((dir / "msmincho.ttc").c_str(), (dir / "font-hard-link.avi").c_str()), 0);
    ASSERT_EQ(symlink("../kavro5.wav", (dir / "sub/clip-link.avi").c_str()), 0);
    ASSERT_EQ(link((dir / "kavro6.wav").c_str(), (dir / "clip-hard-link.avi").c_str()), 0);
    struct Output {
        const char* path;
        const char* input;
    };
    for (const Output o : {Output{"msmincho.ttc", "msmincho.ttc"}, Output{"./msmincho.ttc", "msmincho.ttc"},
                           Output{"font-link.avi", "msmincho.ttc"}, Output{"font-hard-link.avi", "msmincho.ttc"},
                           Output{"kavro5.wav", "kavro5.wav"}, Output{"kavro6.wav", "kavro6.wav"},
                           Output{"sub/../kavro6.wav", "kavro6.wav"}, Output{"sub/clip-link.avi", "kavro5.wav"},
                           Output{"clip-hard-link.avi", "kavro6.wav"}}) {
        SCOPED_TRACE(o.path);
        struct stat before {};
        ASSERT_EQ(stat((dir / o.input).c_str(), &before), 0);
        const Bytes bytes = read_whole(dir / o.input);
        const kt::RunResult r = kt::run_renderer_in(dir.path(), {"-m", "AB", "-s", "32x24", "-o", o.path});
        EXPECT_EQ(r.out, OPEN);
        EXPECT_EQ(r.exit_code, 1);
        struct stat after {};
        ASSERT_EQ(stat((dir / o.input).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_TRUE(read_whole(dir / o.input) == bytes);
        EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
    }
    EXPECT_EQ(kt::run_renderer_in(dir.path(), {"-m", "AB", "-s", "32x24", "-o", "fine.avi"}).exit_code, 0);
}

// A font or clip that is a FIFO gets its message at once; opening one to read
// would wait for a writer that never comes.
TEST(Refused, InputsThatAreNoFilesDoNotHang)
{
    struct Case {
        const char* fifo;
        const char* out;
    };
    for (const Case& c : {Case{"msmincho.ttc", FONT}, Case{"kavro5.wav", WAVE}, Case{"kavro6.wav", WAVE}}) {
        SCOPED_TRACE(c.fifo);
        kt::ScratchDir dir;
        prepare(dir, ALL);
        std::filesystem::remove(dir / c.fifo);
        ASSERT_EQ(mkfifo((dir / c.fifo).c_str(), 0644), 0);
        kt::write_file(dir / "movie.avi", OLD_MOVIE);
        // timeout turns a hang into exit code 124 instead of a stuck test.
        const kt::RunResult r = kt::run_shell("cd " + quoted(dir.path()) + " && exec timeout 30 " +
                                              quoted(KAVROAVI2_PATH) + " -m AB -s 32x24 -o movie.avi");
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(read_whole(dir / "movie.avi"), OLD_MOVIE);
    }
}

// A font installed the way tools/make-movie.sh installs font and clips (a new
// file renamed over the name) never changes under a running renderer, which
// keeps reading the file it opened. Copied over in place, another font once
// crashed the renderer (FreeType maps the file and finds it cut short).
TEST(InstalledFiles, FontReplacedWhileARendererRuns)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    kt::write_file(dir / "other.ttc", Bytes(5000, 'x'));
    // Every character another glyph, read from the font as its frame comes.
    const std::vector<std::string> args{"-u", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                        "-s", "1280x960", "-o", "movie.avi"};
    ASSERT_EQ(kt::run_renderer_in(dir.path(), args).exit_code, 0);
    const Bytes expected = read_whole(dir / "movie.avi");
    const std::string install = quoted(KAVRO_TOOLS_DIR "/install-whole.sh");
    const std::string font = quoted(dir / "msmincho.ttc");
    const std::string install_both = install + " " + quoted(dir / "other.ttc") + " " + font + " && " + install + " " +
                                     quoted(KAVRO_TEST_FONT) + " " + font;
    // The swaps begin once the font is open: a run that starts during one
    // rightly refuses the junk font. A run that ended first is started again.
    const pid_t pid = stop_mid_write(dir.path(), [&] { return start_renderer_in(dir.path(), args); }, 0);
    ASSERT_GT(pid, 0) << "no run was caught with its output open";
    kill(pid, SIGCONT);
    int rounds = 0;
    for (; rounds < 1000 && still_running(pid); ++rounds)
        ASSERT_EQ(kt::run_shell(install_both).exit_code, 0);
    const int status = wait_for(pid);
    EXPECT_GT(rounds, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(read_whole(dir / "movie.avi") == expected);
}

// Every font file the title is drawn from is an input: a fallback font that
// draws a character the main font lacks is never written over.
TEST(Edges, OutputThatIsAFallbackFontKeepsIt)
{
    const FontMatch smiley = match_font_for_character(0x263A);
    if (!smiley.found())
        GTEST_SKIP() << "no font here draws U+263A";
    kt::ScratchDir dir, prefix;
    prepare(dir, ALL);
    std::filesystem::create_directories(prefix / "fonts");
    const std::string font = prefix / "fonts/fallback.otf";
    kt::copy_file(smiley.file, font);
    ASSERT_EQ(link(font.c_str(), (dir / "hard-link.avi").c_str()), 0);
    ASSERT_EQ(symlink(font.c_str(), (dir / "link.avi").c_str()), 0);
    kt::write_file(prefix / "fonts.conf", kt::text("<fontconfig><dir>" + (prefix / "fonts") + "</dir><cachedir>" +
                                                   (prefix / "cache") + "</cachedir></fontconfig>\n"));
    const std::vector<std::string> env{"FONTCONFIG_FILE=" + (prefix / "fonts.conf")};
    const FileState before = state_of(font);
    for (const std::string& output : {font, std::string("hard-link.avi"), std::string("link.avi")}) {
        SCOPED_TRACE(output);
        const kt::RunResult r =
            kt::run_program_in(dir.path(), {KAVROAVI2_PATH, "-u", "A☺B", "-s", "32x24", "-o", output}, env);
        EXPECT_EQ(r.out, OPEN);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(state_of(font), before);
    }
    // The same title into another file works: the fallback was found.
    EXPECT_EQ(kt::run_program_in(dir.path(), {KAVROAVI2_PATH, "-u", "A☺B", "-s", "32x24", "-o", "fine.avi"}, env).exit_code, 0);
}

std::uint32_t be_at(const Bytes& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    return v;
}

void put_be32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<std::size_t>(i)) = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// The fonts as the faces of one collection file, in their order.
Bytes font_collection(const std::vector<Bytes>& fonts)
{
    Bytes out = kt::text("ttcf");
    out.resize(12 + 4 * fonts.size());
    put_be32(out, 4, 0x00010000);
    put_be32(out, 8, static_cast<std::uint32_t>(fonts.size()));
    for (std::size_t k = 0; k < fonts.size(); ++k) {
        const Bytes& f = fonts[k];
        const std::size_t tables = be_at(f, 4, 2);
        out.resize((out.size() + 3) & ~std::size_t{3});
        const std::size_t dir = out.size();
        put_be32(out, 12 + 4 * k, static_cast<std::uint32_t>(dir));
        out.insert(out.end(), f.begin(), f.begin() + static_cast<long>(12 + 16 * tables));
        for (std::size_t t = 0; t < tables; ++t) {
            const std::size_t record = 12 + 16 * t;
            const std::size_t offset = be_at(f, record + 8, 4), length = be_at(f, record + 12, 4);
            out.resize((out.size() + 3) & ~std::size_t{3});
            put_be32(out, dir + record + 8, static_cast<std::uint32_t>(out.size()));
            out.insert(out.end(), f.begin() + static_cast<long>(offset), f.begin() + static_cast<long>(offset + length));
        }
    }
    return out;
}

// A font fontconfig finds as a later face of a collection is drawn from that
// face: the font for a character the main one lacks (face 0 lacks it too),
// and the installed Japanese font when the folder has none (face 0 a Gothic
// that draws the title otherwise).
TEST(Edges, FontsFoundAsLaterFacesOfACollection)
{
    const std::string urw = "/usr/share/fonts/opentype/urw-base35/";
    const std::string dingbats = urw + "D050000L.otf", sans = urw + "NimbusSans-Regular.otf";
    const std::string gothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
    for (const std::string& f : {dingbats, sans, gothic})
        if (!kt::file_exists(f))
            GTEST_SKIP() << "no " << f;
    struct Case {
        const char* name;
        std::string face0, face1;
        const char* title;
        bool with_font;  // "msmincho.ttc" in the working folder
    };
    for (const Case& c : {Case{"fallback_for_a_character", dingbats, sans, "A\u263A", true},
                          Case{"installed_japanese_font", gothic, KAVRO_TEST_FONT, "\u30AB\u30F4\u30ED", false}}) {
        SCOPED_TRACE(c.name);
        kt::ScratchDir dir, fonts, alone;
        prepare(dir, c.with_font ? ALL : WITH_CLIPS);
        // Face 1's family is the serif one, as a Mincho is on a system.
        const std::string family = kt::run_shell("fc-query -f '%{family[0]}' " + quoted(c.face1)).out;
        const auto config = [&](const kt::ScratchDir& folder) {
            kt::write_file(folder / "fonts.conf",
                           kt::text("<fontconfig><dir>" + folder.path() + "</dir><cachedir>" + (folder / "cache") +
                                    "</cachedir><alias><family>serif</family><prefer><family>" + family +
                                    "</family></prefer></alias></fontconfig>\n"));
            return "FONTCONFIG_FILE=" + (folder / "fonts.conf");
        };
        kt::write_file(fonts / "faces.ttc", font_collection({kt::read_file(c.face0), kt::read_file(c.face1)}));
        kt::copy_file(c.face1, alone / "face.otf");
        const std::string in_collection = config(fonts), on_its_own = config(alone);
        const std::string pattern = c.with_font ? "serif:lang=ja:charset=263a" : "serif:lang=ja";
        ASSERT_EQ(kt::run_shell(in_collection + " fc-match -f '%{index}' '" + pattern + "'").out, "1");

        const std::vector<std::string> argv{KAVROAVI2_PATH, "-u", c.title, "-s", "160x120", "-o", "movie.avi"};
        ASSERT_EQ(kt::run_program_in(dir.path(), argv, {on_its_own}).exit_code, 0);
        const Bytes expected = kt::read_file(dir / "movie.avi");
        ASSERT_EQ(kt::run_program_in(dir.path(), argv, {in_collection}).exit_code, 0);
        EXPECT_TRUE(kt::read_file(dir / "movie.avi") == expected) << "not drawn with face 1";
    }
}

// A font rewritten in place (cp over it, the same file) while a run draws:
// the run ends with the movie it would have made or with the font message,
// never by a signal, and leaves nothing behind.
TEST(Edges, FontRewrittenInPlaceWhileARendererRuns)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    kt::write_file(dir / "junk.ttc", Bytes(5000, 'x'));
    const std::vector<std::string> args{"-u", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                        "-s", "1280x960", "-o", "movie.avi"};
    ASSERT_EQ(kt::run_renderer_in(dir.path(), args).exit_code, 0);
    const Bytes expected = read_whole(dir / "movie.avi");
    const Bytes earlier = make_earlier_movie(dir);
    const std::string font = quoted(dir / "msmincho.ttc");
    const std::string original = quoted(KAVRO_TEST_FONT);
    const FontMatch other = match_font_for_character('A');
    for (const std::string& replacement : {quoted(dir / "junk.ttc"), quoted(other.found() ? other.file : dir / "junk.ttc")}) {
        SCOPED_TRACE(replacement);
        kt::copy_file(KAVRO_TEST_FONT, dir / "msmincho.ttc");
        const pid_t pid = stop_mid_write(dir.path(), [&] { return start_renderer_in(dir.path(), args); }, 0,
                                         [&] { kt::write_file(dir / "movie.avi", earlier); });
        ASSERT_GT(pid, 0) << "no run was caught with its output open";
        kill(pid, SIGCONT);
        for (int rounds = 0; rounds < 1000 && still_running(pid); ++rounds)
            ASSERT_EQ(kt::run_shell("cp " + replacement + " " + font + " && cp " + original + " " + font).exit_code, 0);
        const int status = wait_for(pid);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        if (WEXITSTATUS(status) == 0) {
            EXPECT_TRUE(read_whole(dir / "movie.avi") == expected);
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_TRUE(read_whole(dir / "movie.avi") == earlier);
        }
        kt::write_file(dir / "movie.avi", earlier);
        EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
    }
    // Cut short for the rest of the run: the font message and the earlier movie
    // kept, or, when every glyph was read before, the movie as it should be.
    const pid_t pid = stop_mid_write(dir.path(), [&] { return start_renderer_in(dir.path(), args); }, 0,
                                     [&] { kt::write_file(dir / "movie.avi", earlier); });
    ASSERT_GT(pid, 0) << "no run was caught with its output open";
    ASSERT_EQ(truncate((dir / "msmincho.ttc").c_str(), 4096), 0);
    kill(pid, SIGCONT);
    const int status = wait_for(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == 0) {
        EXPECT_TRUE(read_whole(dir / "movie.avi") == expected);
    } else {
        EXPECT_TRUE(read_whole(dir / "movie.avi") == earlier);
    }
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
}

Bytes u64(std::uint64_t v) { return kt::cat({kt::u32(static_cast<std::uint32_t>(v)), kt::u32(static_cast<std::uint32_t>(v >> 32))}); }

// An RF64 header declaring data_bytes of 16-bit sound at rate with channels,
// in a file of 4 KiB, or up to 1 GiB sparse as declared: a hostile clip that
// libsndfile opens.
void write_rf64(const std::string& path, std::uint32_t rate, std::uint16_t channels, std::uint64_t data_bytes)
{
    const Bytes ds64 = kt::cat({u64(data_bytes + 72), u64(data_bytes), u64(data_bytes / (2 * channels)), kt::u32(0)});
    const Bytes fmt = kt::cat({u16(1), u16(channels), kt::u32(rate), kt::u32(rate * 2u * channels), u16(2 * channels), u16(16)});
    Bytes file = kt::cat({kt::text("RF64"), kt::u32(0xFFFFFFFF), kt::text("WAVE"), kt::chunk("ds64", ds64),
                          kt::chunk("fmt ", fmt), kt::text("data"), kt::u32(0xFFFFFFFF)});
    const std::size_t header = file.size();
    file.resize(4096, 0x11);
    kt::write_file(path, file);
    if (data_bytes < (1u << 30)) {
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(header + data_bytes)), 0);
    }
}

// The converter's bounds: a clip declaring more than a clip needs is refused
// with the wave message at once, not converted for minutes.
TEST(Edges, HostileClipHeadersAreRefusedAtOnce)
{
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint16_t channels;
        std::uint64_t bytes;
        const char* out;
    };
    for (const Case& c : {
             Case{"100_gb_at_2147483647_hz", 2147483647u, 1, 100ull << 30, WAVE},
             Case{"an_hour_at_44100_hz", 44100, 1, 3600ull * 44100 * 2, WAVE},
             Case{"1_hz", 1, 1, 4000, WAVE},
             Case{"1000_channels", 44100, 1000, 4000, WAVE},
             // What the file does not hold is not believed: the 4 KiB that are there make the clip.
             Case{"100_gb_declared_at_44100_hz", 44100, 1, 100ull << 30, ""},
             Case{"a_short_clip_at_44100_hz", 44100, 2, 1u << 20, ""},
         }) {
        SCOPED_TRACE(c.name);
        kt::ScratchDir dir;
        prepare(dir, ALL);
        write_rf64(dir / "kavro6.wav", c.rate, c.channels, c.bytes);
        kt::write_file(dir / "movie.avi", OLD_MOVIE);
        const kt::RunResult r = kt::run_shell("cd " + quoted(dir.path()) + " && exec timeout 20 " +
                                              quoted(KAVROAVI2_PATH) + " -u AB -s 32x24 -o movie.avi");
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, *c.out ? 1 : 0);
        if (*c.out) {
            EXPECT_EQ(read_whole(dir / "movie.avi"), OLD_MOVIE);
        }
    }
}

}  // namespace
