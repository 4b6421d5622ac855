// The renderer as a whole process: messages, exit codes, and what is left on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "font_match.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

const char FONT[] = "Error:FontFile or Fontlibrary not found\n";
const char TITLE[] = "Error:Mojisu is not correct\n";
const char SIZE[] = "Error:frame size is not correct\n";
const char WAVE[] = "Error:wave file cannot open\n";
const char OPEN[] = "Error:output file cannot open\n";
const char WRITE[] = "Error:output file cannot write\n";

const Bytes OLD_MOVIE = {'o', 'l', 'd', ' ', 'm', 'o', 'v', 'i', 'e'};

enum Folder : unsigned {
    WITH_FONT = 1,
    WITH_SHORT_CLIP = 2,
    WITH_LONG_CLIP = 4,
    GARBAGE_FONT = 8,   // "msmincho.ttc" that is no font
    BROKEN_SHORT = 16,  // "kavro5.wav" without a data chunk
    TINY_LONG = 32,     // "kavro6.wav" with 100 data bytes
    NOWHERE_ELSE = 64,  // no installed clips and no system fonts either
    LONG_IS_FOLDER = 128,  // "kavro6.wav" is a folder
    SHORT_DANGLING = 256,  // "kavro5.wav" is a link to nothing
    ALL = WITH_FONT | WITH_SHORT_CLIP | WITH_LONG_CLIP,
};

struct RunCase {
    const char* name;
    unsigned folder;
    std::vector<std::string> args;  // "-o movie.avi" comes first unless given
    const char* out;
    int exit_code;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

void prepare(const kt::ScratchDir& dir, unsigned folder)
{
    if (folder & WITH_FONT)
        kt::copy_file(KAVRO_TEST_FONT, dir / "msmincho.ttc");
    if (folder & GARBAGE_FONT)
        kt::write_file(dir / "msmincho.ttc", Bytes(5000, 'x'));
    const std::string data = KAVRO_DATA_DIR;
    if (folder & WITH_SHORT_CLIP)
        kt::copy_file(data + "/kavro5.wav", dir / "kavro5.wav");
    if (folder & WITH_LONG_CLIP)
        kt::copy_file(data + "/kavro6.wav", dir / "kavro6.wav");
    if (folder & BROKEN_SHORT) {
        Bytes b = kt::read_file(data + "/kavro5.wav");
        b[36] = 'D';  // "data" becomes "Data"
        kt::write_file(dir / "kavro5.wav", b);
    }
    if (folder & LONG_IS_FOLDER)
        std::filesystem::create_directory(dir / "kavro6.wav");
    if (folder & SHORT_DANGLING)
        std::filesystem::create_symlink("gone.wav", dir / "kavro5.wav");
    if (folder & TINY_LONG) {
        Bytes b = kt::read_file(data + "/kavro6.wav");
        b.resize(44 + 100);
        kt::write_file(dir / "kavro6.wav", b);
    }
}

// A copy of the renderer installed under prefix, as PREFIX/bin/kavroavi2, with
// the clips in PREFIX/share/kavro/ when asked; returns the program's path.
std::string install_renderer(const kt::ScratchDir& prefix, bool with_clips)
{
    std::filesystem::create_directories(prefix / "bin");
    const std::string program = prefix / "bin/kavroavi2";
    std::filesystem::copy_file(KAVROAVI2_PATH, program);
    if (with_clips) {
        std::filesystem::create_directories(prefix / "share/kavro");
        for (const char* clip : {"kavro5.wav", "kavro6.wav"})
            kt::copy_file(std::string(KAVRO_DATA_DIR) + "/" + clip, prefix / "share/kavro" + "/" + clip);
    }
    return program;
}

// An environment setting for a fontconfig that knows no fonts at all.
std::string no_system_fonts(const kt::ScratchDir& prefix)
{
    kt::write_file(prefix / "no-fonts.conf", kt::text("<fontconfig></fontconfig>\n"));
    return "FONTCONFIG_FILE=" + (prefix / "no-fonts.conf");
}

// The renderer in dir; with NOWHERE_ELSE a copy that finds nothing outside dir.
kt::RunResult run_in(const kt::ScratchDir& dir, unsigned folder, const std::vector<std::string>& args)
{
    if (!(folder & NOWHERE_ELSE))
        return kt::run_renderer_in(dir.path(), args);
    kt::ScratchDir prefix;
    std::vector<std::string> argv{install_renderer(prefix, false)};
    argv.insert(argv.end(), args.begin(), args.end());
    return kt::run_program_in(dir.path(), argv, {no_system_fonts(prefix)});
}

std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Refusals: the message, exit code 1, and an existing output file untouched.
class Refused : public ::testing::TestWithParam<RunCase> {};

TEST_P(Refused, LeavesTheOutputAlone)
{
    const RunCase& c = GetParam();
    kt::ScratchDir dir;
    prepare(dir, c.folder);
    kt::write_file(dir / "movie.avi", OLD_MOVIE);
    std::vector<std::string> args{"-o", "movie.avi"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const kt::RunResult r = run_in(dir, c.folder, args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(kt::read_file(dir / "movie.avi"), OLD_MOVIE);
    EXPECT_FALSE(kt::file_exists(dir / "a.avi"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        RunCase{"font_missing", NOWHERE_ELSE | WITH_SHORT_CLIP | WITH_LONG_CLIP, {"-m", "ABC"}, FONT, 1},
        RunCase{"font_missing_says_so_before_reading_arguments", NOWHERE_ELSE | WITH_SHORT_CLIP, {"-m", "", "-s", "0x0", "-o", "x/y"}, FONT, 1},
        RunCase{"font_is_no_font", GARBAGE_FONT | WITH_SHORT_CLIP | WITH_LONG_CLIP, {}, FONT, 1},
        RunCase{"title_empty", ALL, {"-m", ""}, TITLE, 1},
        RunCase{"title_white_space", ALL, {"-m", "  "}, TITLE, 1},
        RunCase{"title_unmapped_only", ALL, {"-m", "\xf0\x40\xfb\x40"}, TITLE, 1},
        RunCase{"title_100_characters", ALL, {"-m", std::string(100, 'A')}, TITLE, 1},
        RunCase{"title_over_1023_bytes", ALL, {"-m", repeat("\x82\xa0", 512)}, TITLE, 1},
        RunCase{"utf8_malformed", ALL, {"-u", "\xe3\x81"}, TITLE, 1},
        RunCase{"utf8_beyond_16_bits", ALL, {"-u", "\xf0\x9f\x8e\xac"}, TITLE, 1},
        RunCase{"utf8_over_1023_bytes", ALL, {"-u", repeat("\xe3\x81\x82", 342)}, TITLE, 1},
        RunCase{"size_zero", ALL, {"-m", "A", "-s", "0x480"}, SIZE, 1},
        RunCase{"size_negative", ALL, {"-m", "A", "-s", "-320x-240"}, SIZE, 1},
        RunCase{"size_over_16_bits", ALL, {"-m", "A", "-s", "65536x2"}, SIZE, 1},
        RunCase{"movie_over_4_gib", ALL, {"-m", "A", "-s", "12000x12000"}, SIZE, 1},
        RunCase{"long_clip_missing", NOWHERE_ELSE | WITH_FONT | WITH_SHORT_CLIP, {"-m", "A"}, WAVE, 1},
        RunCase{"short_clip_missing", NOWHERE_ELSE | WITH_FONT | WITH_LONG_CLIP, {"-m", "A"}, WAVE, 1},
        RunCase{"short_clip_without_data", WITH_FONT | BROKEN_SHORT | WITH_LONG_CLIP, {"-m", "A"}, WAVE, 1},
        RunCase{"output_folder_missing", ALL, {"-m", "A", "-o", "no/such/folder.avi"}, OPEN, 1},
        RunCase{"output_path_over_1023_bytes", ALL, {"-m", "A", "-o", std::string(1030, 'p')}, OPEN, 1},
        RunCase{"output_is_a_folder", ALL, {"-m", "A", "-o", "."}, OPEN, 1}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(Renders, NoArgumentsWriteSampleToADotAvi)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    const kt::RunResult r = kt::run_renderer_in(dir.path(), {});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 0);
    const Bytes movie = kt::read_file(dir / "a.avi");
    EXPECT_EQ(movie.size(), 4104u + 36 * (4458 + 640 * 480));  // "SAMPLE": 36 frames
}

TEST(Renders, AcceptedEdges)
{
    struct Case {
        const char* name;
        unsigned folder;
        std::vector<std::string> args;
        std::size_t size;
    };
    const std::size_t f160 = 4458 + 160 * 120;
    for (const Case& c : {
             Case{"99_characters", ALL, {"-m", std::string(99, 'A'), "-s", "160x120"}, 4104 + 129 * f160},
             Case{"99_characters_utf8", ALL, {"-u", repeat("敵", 99), "-s", "160x120"}, 4104 + 129 * f160},
             Case{"title_cut_at_space", ALL, {"-m", "AB CD", "-s", "160x120"}, 4104 + 32 * f160},
             Case{"upper_case_options", ALL, {"-S", "160x120", "-M", "A"}, 4104 + 31 * f160},
             Case{"short_long_clip_is_padded", WITH_FONT | WITH_SHORT_CLIP | TINY_LONG, {"-m", "A", "-s", "160x120"}, 4104 + 31 * f160},
             Case{"margins_leave_no_room", ALL, {"-m", "A", "-s", "160x120", "-x", "60"}, 4104 + 31 * f160},
             Case{"one_by_one", ALL, {"-m", "A", "-s", "1x1"}, 4104 + 31 * (4458 + 4)},
         }) {
        SCOPED_TRACE(c.name);
        kt::ScratchDir dir;
        prepare(dir, c.folder);
        kt::write_file(dir / "movie.avi", OLD_MOVIE);  // replaced
        std::vector<std::string> args{"-o", "movie.avi"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const kt::RunResult r = kt::run_renderer_in(dir.path(), args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(kt::read_file(dir / "movie.avi").size(), c.size);
    }
}

TEST(Renders, MarginsThatLeaveNoRoomGiveBlackFrames)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    ASSERT_EQ(kt::run_renderer_in(dir.path(), {"-o", "m.avi", "-m", "A", "-s", "160x120", "-y", "50"}).exit_code, 0);
    const Bytes movie = kt::read_file(dir / "m.avi");
    for (int i = 0; i < 31; ++i) {
        const std::size_t db = 4096 + i * (4426 + 19200) + 4418 + 8;
        for (std::size_t k = 0; k < 19200; ++k)
            ASSERT_EQ(movie[db + k], 0) << "frame " << i;
    }
}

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
             Case{"clips_from_folder_font_from_fontconfig", WITH_SHORT_CLIP | WITH_LONG_CLIP, PREFIX_WITHOUT_CLIPS, true, ""},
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

// Writes that fail: the run says so and exits 1; a partial regular file goes.
TEST(WriteFailure, FullDevice)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    const kt::RunResult r = kt::run_renderer_in(dir.path(), {"-m", "ABC", "-o", "/dev/full"});
    EXPECT_EQ(r.out, WRITE);
    EXPECT_EQ(r.exit_code, 1);
}

TEST(WriteFailure, FileSizeLimitRemovesThePartialFile)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    // 1000 blocks of 512 bytes: the movie of 10 MB cannot be finished.
    const kt::RunResult r = kt::run_shell("cd '" + dir.path() + "' && trap '' XFSZ && ulimit -f 1000 && exec '" +
                                          KAVROAVI2_PATH + "' -m ABC -o movie.avi");
    EXPECT_EQ(r.out, WRITE);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(kt::file_exists(dir / "movie.avi"));
}

// The font is read from its file while frames are drawn: a movie written over
// it, by any name, once cut it short under FreeType (a bus error) and lost it.
TEST(Refused, OutputThatIsTheFontKeepsTheFont)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    ASSERT_EQ(symlink("msmincho.ttc", (dir / "font-link.avi").c_str()), 0);
    ASSERT_EQ(link((dir / "msmincho.ttc").c_str(), (dir / "font-hard-link.avi").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(stat((dir / "msmincho.ttc").c_str(), &before), 0);
    for (const char* output : {"msmincho.ttc", "./msmincho.ttc", "font-link.avi", "font-hard-link.avi"}) {
        SCOPED_TRACE(output);
        const kt::RunResult r = kt::run_renderer_in(dir.path(), {"-m", "AB", "-s", "32x24", "-o", output});
        EXPECT_EQ(r.out, OPEN);
        EXPECT_EQ(r.exit_code, 1);
        // Opening for writing would have emptied it at once.
        struct stat after {};
        ASSERT_EQ(stat((dir / "msmincho.ttc").c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

}  // namespace
