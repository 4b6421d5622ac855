// The renderer as a whole process: messages, exit codes, and what is left on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "font_match.h"
#include "output_file.h"
#include "test_support.h"

extern char** environ;

namespace {

using Bytes = std::vector<unsigned char>;

const char FONT[] = "Error:FontFile or Fontlibrary not found\n";
const char TITLE[] = "Error:Mojisu is not correct\n";
const char SIZE[] = "Error:frame size is not correct\n";
const char WAVE[] = "Error:wave file cannot open\n";
const char OPEN[] = "Error:output file cannot open\n";
const char WRITE[] = "Error:output file cannot write\n";
const char MEMORY[] = "Error:out of memory\n";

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
        // Blanks other than ASCII spaces draw nothing either.
        RunCase{"title_ideographic_space", ALL, {"-u", "\u3000"}, TITLE, 1},
        RunCase{"title_ideographic_space_sjis", ALL, {"-m", "\x81\x40\x81\x40"}, TITLE, 1},
        RunCase{"title_no_break_space", ALL, {"-u", "\u00a0"}, TITLE, 1},
        RunCase{"title_zero_width_space", ALL, {"-u", "\u200b"}, TITLE, 1},
        RunCase{"title_byte_order_mark", ALL, {"-u", "\ufeff"}, TITLE, 1},
        RunCase{"title_mixed_blanks", ALL, {"-u", " \u3000\u200d\u2060\u00ad\t\ufe0f"}, TITLE, 1},
        RunCase{"title_controls", ALL, {"-u", "\x01\x7f\u0085"}, TITLE, 1},
        RunCase{"title_blank_once_codes_dropped", ALL, {"-m", "\x9a\x20\x20"}, TITLE, 1},
        RunCase{"title_blank_once_lead_byte_dropped", ALL, {"-m", " \x82"}, TITLE, 1},
        RunCase{"title_100_characters", ALL, {"-m", std::string(100, 'A')}, TITLE, 1},
        RunCase{"title_over_1023_bytes", ALL, {"-m", repeat("\x82\xa0", 512)}, TITLE, 1},
        RunCase{"utf8_malformed", ALL, {"-u", "\xe3\x81"}, TITLE, 1},
        RunCase{"utf8_beyond_16_bits", ALL, {"-u", "\xf0\x9f\x8e\xac"}, TITLE, 1},
        RunCase{"utf8_over_1023_bytes", ALL, {"-u", repeat("\xe3\x81\x82", 342)}, TITLE, 1},
        RunCase{"size_zero", ALL, {"-m", "A", "-s", "0x480"}, SIZE, 1},
        RunCase{"size_negative", ALL, {"-m", "A", "-s", "-320x-240"}, SIZE, 1},
        RunCase{"size_over_16_bits", ALL, {"-m", "A", "-s", "65536x2"}, SIZE, 1},
        RunCase{"size_over_32_bits", ALL, {"-m", "A", "-s", "4294967936x480"}, SIZE, 1},
        RunCase{"size_below_32_bits", ALL, {"-m", "A", "-s", "640x-4294966816"}, SIZE, 1},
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
             Case{"title_with_spaces_whole", ALL, {"-m", " AB CD", "-s", "160x120"}, 4104 + 36 * f160},
             Case{"title_that_looks_like_an_option", ALL, {"-m", "-u", "-s", "160x120"}, 4104 + 32 * f160},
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

// Margins past 32 bits of pixels count as the largest, not as a wrapped
// (negative) margin that asks for huge characters.
TEST(Renders, MarginsThatLeaveNoRoomGiveBlackFrames)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    for (const char* margin : {"-y 50", "-x 1000000000", "-x 2000000000", "-y 99999999999"}) {
        SCOPED_TRACE(margin);
        const std::string option(margin, 2);
        const std::string percent(margin + 3);
        ASSERT_EQ(kt::run_renderer_in(dir.path(), {"-o", "m.avi", "-m", "A", "-s", "160x120", option, percent}).exit_code, 0);
        const Bytes movie = kt::read_file(dir / "m.avi");
        ASSERT_EQ(movie.size(), 4104u + 31 * (4458 + 19200));
        for (int i = 0; i < 31; ++i) {
            const std::size_t db = 4096 + i * (4426 + 19200) + 4418 + 8;
            for (std::size_t k = 0; k < 19200; ++k)
                ASSERT_EQ(movie[db + k], 0) << "frame " << i;
        }
    }
}

// kt::read_file goes a byte at a time: slow for movies of megabytes in a
// sanitizer build.
Bytes read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// An earlier movie of the output's name, made by the renderer.
Bytes make_earlier_movie(const kt::ScratchDir& dir, const std::string& name = "movie.avi")
{
    EXPECT_EQ(kt::run_renderer_in(dir.path(), {"-u", "OLD", "-s", "160x120", "-o", name}).exit_code, 0);
    const Bytes movie = read_whole(dir / name);
    EXPECT_EQ(movie.size(), 4104u + 33 * (4458 + 160 * 120));
    return movie;
}

// Files a run left beside the output: temporary files are the hidden ones.
std::vector<std::string> hidden_files(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.')
            names.push_back(name);
    }
    return names;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// A renderer started without waiting for it, its output thrown away, with the
// signals the tests send at their default action whatever the test runner's,
// but those in `ignored`, which it starts with ignored (as under nohup).
pid_t start_renderer_in(const std::string& dir, const std::vector<std::string>& args, const std::vector<int>& ignored = {})
{
    std::vector<std::string> argv{KAVROAVI2_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return kt::start_program_in(dir, argv, ignored);
}

using kt::wait_for;

// Leaves an ended child to be waited for.
bool still_running(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// The largest file the renderer pid is writing in dir that has no name of its
// own yet: a hidden temporary file there, or one of its unnamed files; -1
// when there is none.
long long unnamed_output_bytes(const kt::ScratchDir& dir, pid_t pid)
{
    long long largest = -1;
    for (const std::string& name : hidden_files(dir.path())) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(dir / name, ec);
        if (!ec)
            largest = std::max(largest, static_cast<long long>(size));
    }
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
        std::error_code link_ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), link_ec).string();
        struct stat st {};
        if (!link_ec && target.rfind(dir.path() + "/#", 0) == 0 && stat(entry.path().c_str(), &st) == 0)
            largest = std::max(largest, static_cast<long long>(st.st_size));
    }
    return largest;
}

// Waits until the output being written holds more than `bytes` (a movie being
// written), or, with no bytes asked, merely exists: the font and clips are
// open by then. False if the renderer ended first or nothing came in 60 s.
bool temporary_file_seen(const kt::ScratchDir& dir, pid_t pid, std::uintmax_t bytes)
{
    for (int tries = 0; tries < 12000; ++tries) {
        const long long size = unnamed_output_bytes(dir, pid);
        if (size >= 0 && (bytes == 0 || static_cast<std::uintmax_t>(size) > bytes))
            return true;
        if (!still_running(pid))
            return false;
        usleep(5000);
    }
    return false;
}

bool movie_being_written(const kt::ScratchDir& dir, pid_t pid)
{
    return temporary_file_seen(dir, pid, 1000000);
}

// A user gives up on a large movie (Ctrl-C, kill, a closed terminal, a quit
// key, a CPU limit), or the run dies (SIGKILL, a crash): the run ends by that
// signal, the earlier movie keeps its bytes, nothing is left beside it, not
// even after SIGKILL (the movie is written unnamed).
TEST(Interrupted, EarlierMovieKeepsItsBytes)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    const Bytes earlier = make_earlier_movie(dir);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGKILL, SIGABRT, SIGSEGV}) {
        SCOPED_TRACE(strsignal(sig));
        const pid_t pid = start_renderer_in(dir.path(), {"-u", "ABCDEFG", "-s", "4000x3000", "-o", "movie.avi"});
        ASSERT_GT(pid, 0);
        const bool writing = movie_being_written(dir, pid);
        kill(pid, sig);
        int status = wait_for(pid);
        ASSERT_TRUE(writing) << "the movie was not being written when the signal came";
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer reports a SIGSEGV and exits instead.
        if (sig == SIGSEGV && WIFEXITED(status) && WEXITSTATUS(status) != 0)
            status = SIGSEGV;
#endif
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_TRUE(read_whole(dir / "movie.avi") == earlier);
        EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
        std::filesystem::remove(dir / "core");  // a core dump is the system's, not ours
    }
    // With no earlier file, nothing takes the name.
    std::filesystem::remove(dir / "movie.avi");
    const pid_t pid = start_renderer_in(dir.path(), {"-u", "ABCDEFG", "-s", "4000x3000", "-o", "movie.avi"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(movie_being_written(dir, pid));
    kill(pid, SIGTERM);
    wait_for(pid);
    EXPECT_FALSE(kt::file_exists(dir / "movie.avi"));
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
}

// Signals ignored when the run starts (nohup, a background job of a shell
// without job control) stay ignored: the run goes on and writes its movie.
TEST(Interrupted, SignalsIgnoredAtStartStayIgnored)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    const std::vector<int> ignored{SIGHUP, SIGINT, SIGTERM};
    const pid_t pid = start_renderer_in(dir.path(), {"-u", "ABC", "-s", "4000x3000", "-o", "movie.avi"}, ignored);
    ASSERT_GT(pid, 0);
    const bool writing = movie_being_written(dir, pid);
    for (const int sig : ignored)
        kill(pid, sig);
    const int status = wait_for(pid);
    ASSERT_TRUE(writing) << "the movie was not being written when the signals came";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::error_code ec;
    EXPECT_EQ(std::filesystem::file_size(dir / "movie.avi", ec), 4104u + 33 * (4458 + 4000u * 3000));
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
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

// SIGXFSZ would end the run with no word: it is ignored, and the write fails.
TEST(WriteFailure, FileSizeLimitKeepsTheEarlierMovie)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    const std::string limited = "cd " + quoted(dir.path()) + " && ulimit -f 1000 && exec " + quoted(KAVROAVI2_PATH) +
                                " -u ABC -o movie.avi";  // 1000 blocks of 512 bytes, the movie is 10 MB
    const kt::RunResult fresh = kt::run_shell(limited);
    EXPECT_EQ(fresh.out, WRITE);
    EXPECT_EQ(fresh.exit_code, 1);
    EXPECT_FALSE(kt::file_exists(dir / "movie.avi"));
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});

    const Bytes earlier = make_earlier_movie(dir);
    const kt::RunResult replacing = kt::run_shell(limited);
    EXPECT_EQ(replacing.out, WRITE);
    EXPECT_EQ(replacing.exit_code, 1);
    EXPECT_TRUE(read_whole(dir / "movie.avi") == earlier);
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
}

// A real full disk: a 4 MiB tmpfs mounted in a user and mount namespace of its
// own (no root needed where the kernel allows them), holding an earlier movie
// of 0.8 MB and then a new one of 40 MB, of which 9 MB are not black (the
// black pages take no room).
TEST(WriteFailure, FullDiskKeepsTheEarlierMovie)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    std::filesystem::create_directory(dir / "disk");
    const std::string in_namespace = "unshare --user --map-root-user --mount sh -c ";
    if (kt::run_shell(in_namespace + quoted("mount -t tmpfs -o size=4m tmpfs " + dir / "disk") + " 2>/dev/null").exit_code != 0)
        GTEST_SKIP() << "no user and mount namespaces here for a small disk of our own";
    make_earlier_movie(dir, "earlier.avi");
    const std::string script =
        "cd " + quoted(dir.path()) +
        " && mount -t tmpfs -o size=4m tmpfs disk && cp earlier.avi disk/movie.avi && cp earlier.avi disk/other.avi"
        " && { " + quoted(KAVROAVI2_PATH) + " -u ABC -s 1280x960 -o disk/movie.avi; echo \"exit $?\"; }"
        " && { cmp -s earlier.avi disk/movie.avi && echo kept; }"
        " ; " + quoted(KAVROAVI2_PATH) + " -u ABC -s 1280x960 -o disk/new.avi; echo \"exit $?\"; ls -A disk";
    const kt::RunResult r = kt::run_shell(in_namespace + quoted(script));
    EXPECT_EQ(r.out, std::string(WRITE) + "exit 1\nkept\n" + WRITE + "exit 1\nmovie.avi\nother.avi\n");
}

// Two renderers on one output at once: each finishes its own file, and the
// name ends up holding one whole movie, never frames of both or one's header
// over the other's frames.
TEST(Concurrent, TwoRenderersLeaveOneWholeMovie)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    const std::vector<std::string> first{"-u", "ABC", "-s", "640x480"};
    const std::vector<std::string> second{"-u", "WXYZ", "-s", "320x240"};
    auto with_output = [](std::vector<std::string> args, const char* out) {
        args.insert(args.end(), {"-o", out});
        return args;
    };
    ASSERT_EQ(kt::run_renderer_in(dir.path(), with_output(first, "first.avi")).exit_code, 0);
    ASSERT_EQ(kt::run_renderer_in(dir.path(), with_output(second, "second.avi")).exit_code, 0);
    const Bytes first_movie = read_whole(dir / "first.avi");
    const Bytes second_movie = read_whole(dir / "second.avi");
    // Each run's line and status are kept, so a failure says what went wrong.
    const auto in_background = [&](const std::vector<std::string>& args, const char* log) {
        std::string command = quoted(KAVROAVI2_PATH);
        for (const std::string& arg : with_output(args, "movie.avi"))
            command += " " + quoted(arg);
        return "{ " + command + "; echo \"exit $?\"; } >" + log + " 2>&1 &";
    };
    const std::string both = "cd " + quoted(dir.path()) + " || exit; " + in_background(first, "a.log") + " " +
                             in_background(second, "b.log") + " wait; cat a.log b.log; rm a.log b.log";
    int first_won = 0, second_won = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(kt::run_shell(both).out, "exit 0\nexit 0\n");
        const Bytes movie = read_whole(dir / "movie.avi");
        first_won += movie == first_movie;
        second_won += movie == second_movie;
        EXPECT_TRUE(movie == first_movie || movie == second_movie) << movie.size() << " bytes";
        EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
    }
    std::printf("first movie left %d times, second %d times\n", first_won, second_won);
}

// Replacing keeps what the user set on the name: its mode, a link to it, and
// a name with spaces is one name.
TEST(Renders, ReplacesTheNameKeepingModeAndLinks)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    const auto mode_of = [&](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(lstat((dir / name).c_str(), &st), 0) << name;
        return st.st_mode;
    };
    const auto render = [&](const std::string& shell_prefix, const std::string& output) {
        return kt::run_shell("cd " + quoted(dir.path()) + " && " + shell_prefix + " exec " + quoted(KAVROAVI2_PATH) +
                             " -u AB -s 32x24 -o " + quoted(output));
    };
    const std::size_t size = 4104 + 32 * (4458 + 32 * 24);

    // A new file gets what any new file gets: 0666 less the umask.
    EXPECT_EQ(render("umask 027 &&", "new.avi").exit_code, 0);
    EXPECT_EQ(mode_of("new.avi") & 07777, 0640u);

    // An existing file keeps its mode.
    kt::write_file(dir / "kept.avi", OLD_MOVIE);
    ASSERT_EQ(chmod((dir / "kept.avi").c_str(), 0604), 0);
    EXPECT_EQ(render("umask 077 &&", "kept.avi").exit_code, 0);
    EXPECT_EQ(mode_of("kept.avi") & 07777, 0604u);
    EXPECT_EQ(read_whole(dir / "kept.avi").size(), size);

    // Through a link the file it points to is replaced; the link stays.
    std::filesystem::create_directory(dir / "sub");
    kt::write_file(dir / "sub/real.avi", OLD_MOVIE);
    ASSERT_EQ(symlink("sub/real.avi", (dir / "link.avi").c_str()), 0);
    EXPECT_EQ(render("", "link.avi").exit_code, 0);
    EXPECT_TRUE(S_ISLNK(mode_of("link.avi")));
    EXPECT_EQ(read_whole(dir / "sub/real.avi").size(), size);
    EXPECT_EQ(hidden_files(dir / "sub"), std::vector<std::string>{});

    // "my movie.avi" is that file; an unrelated "my" is left alone.
    kt::write_file(dir / "my", OLD_MOVIE);
    EXPECT_EQ(render("", "my movie.avi").exit_code, 0);
    EXPECT_EQ(read_whole(dir / "my movie.avi").size(), size);
    EXPECT_EQ(read_whole(dir / "my"), OLD_MOVIE);
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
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

// --help and --version answer without touching a file, even where the font
// is missing; as a value they are what they always were.
TEST(Usage, HelpAndVersionTouchNoFile)
{
    for (const unsigned folder : {0u, unsigned{ALL}}) {
        kt::ScratchDir dir;
        prepare(dir, folder);
        kt::write_file(dir / "a.avi", OLD_MOVIE);
        const kt::RunResult help = kt::run_renderer_in(dir.path(), {"--help"});
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_EQ(help.out.rfind("Usage: kavroavi2 ", 0), 0u) << help.out;
        for (const char* text : {"-s WIDTHxHEIGHT", "640x480", "a.avi", "SAMPLE", "msmincho.ttc", "kavro5.wav",
                                 "kavro6.wav", "Error:FontFile or Fontlibrary not found", "Error:output file cannot write"})
            EXPECT_NE(help.out.find(text), std::string::npos) << text;
        const kt::RunResult version = kt::run_renderer_in(dir.path(), {"-s", "320x240", "--version"});
        EXPECT_EQ(version.exit_code, 0);
        EXPECT_EQ(version.out, "kavroavi2 " KAVRO_VERSION "\n");
        EXPECT_EQ(read_whole(dir / "a.avi"), OLD_MOVIE);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), folder ? 4 : 1);
    }
    kt::ScratchDir dir;
    prepare(dir, ALL);
    EXPECT_EQ(kt::run_renderer_in(dir.path(), {"-s", "32x24", "-m", "--help", "-o", "--version"}).exit_code, 0);
    EXPECT_EQ(read_whole(dir / "--version").size(), 4104u + 36 * (4458 + 32 * 24));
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
    const pid_t pid = start_renderer_in(dir.path(), args);
    ASSERT_GT(pid, 0);
    // The swaps begin once the font is open: a run that starts during one
    // rightly refuses the junk font.
    ASSERT_TRUE(temporary_file_seen(dir, pid, 0)) << "the renderer ended before opening its output";
    int rounds = 0;
    for (; rounds < 1000 && still_running(pid); ++rounds)
        ASSERT_EQ(kt::run_shell(install_both).exit_code, 0);
    const int status = wait_for(pid);
    EXPECT_GT(rounds, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(read_whole(dir / "movie.avi") == expected);
}

// What a run leaves in dir, for the checks after each edge below: the bytes
// of a file (by checksum in messages), its kind, mode and owner.
struct FileState {
    bool exists = false;
    mode_t mode = 0;  // type and permissions, links not followed
    uid_t owner = 0;
    Bytes bytes;

    bool operator==(const FileState& o) const
    {
        return exists == o.exists && mode == o.mode && owner == o.owner && bytes == o.bytes;
    }
};

FileState state_of(const std::string& path)
{
    FileState s;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.mode = st.st_mode;
    s.owner = st.st_uid;
    if (S_ISREG(st.st_mode))
        s.bytes = read_whole(path);
    return s;
}

void PrintTo(const FileState& s, std::ostream* os)
{
    unsigned long sum = 0;
    for (unsigned char b : s.bytes)
        sum = sum * 31 + b;
    *os << (s.exists ? "" : "missing ") << "mode " << std::oct << s.mode << std::dec << " owner " << s.owner << ", "
        << s.bytes.size() << " bytes, checksum " << sum;
}

// Closed descriptors 0-2 are opened onto /dev/null first: a library's warning
// (fontconfig's, for a locale it does not know, while it finds a fallback
// for the smiley) never lands in the movie, which took descriptor 2 once.
TEST(Edges, ClosedStandardDescriptorsKeepTheMovieClean)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    const std::string run = "cd " + quoted(dir.path()) + " && exec env -u LANG -u LC_ALL LC_CTYPE=UTF-8 " +
                            quoted(KAVROAVI2_PATH) + " -u 'A☺B' -s 160x120 -o ";
    ASSERT_EQ(kt::run_shell(run + "open.avi").exit_code, 0);
    const Bytes expected = read_whole(dir / "open.avi");
    ASSERT_EQ(expected.size(), 4104u + 33 * (4458 + 160 * 120));
    for (const char* closing : {"2>&-", "0<&- 1>&- 2>&-", "1>&- 2>&-"}) {
        SCOPED_TRACE(closing);
        const kt::RunResult r = kt::run_shell(run + "closed.avi " + closing);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(read_whole(dir / "closed.avi") == expected);
    }
    // Standard output closed and the movie sent there through a link (as
    // /dev/stdout is): it goes to /dev/null; the link is never replaced.
    ASSERT_EQ(symlink("/proc/self/fd/1", (dir / "stdout.avi").c_str()), 0);
    const kt::RunResult r = kt::run_shell(run + "stdout.avi 1>&-");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(state_of(dir / "stdout.avi").mode & S_IFMT, S_IFLNK);
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
}

// Under a memory limit every run either makes the movie the unlimited run
// makes, byte for byte, or says memory ran out and keeps the earlier movie.
// tools/check/memory-sweep.sh walks the limits in finer steps.
TEST(Edges, MemoryLimitGivesTheMovieOrSaysSo)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a memory limit";
#else
    struct Case {
        const char* size;
        const char* title;
        std::vector<int> limits_kb;
    };
    int refused = 0;
    for (const Case& c : {Case{"640x480", "カヴロABC", {8000, 10000, 12000, 20000, 64000}},
                          Case{"8000x6000", "カ", {8000, 20000, 64000}}}) {
        kt::ScratchDir dir;
        prepare(dir, ALL);
        // Movies of a gigabyte and more are compared by cmp, not in memory.
        const std::string in_dir = "cd " + quoted(dir.path()) + " && ";
        const std::string render = quoted(KAVROAVI2_PATH) + " -u " + quoted(c.title) + " -s " + c.size + " -o ";
        ASSERT_EQ(kt::run_shell(in_dir + render + "unlimited.avi").exit_code, 0);
        make_earlier_movie(dir, "earlier.avi");
        for (const int kb : c.limits_kb) {
            SCOPED_TRACE(std::string(c.size) + " under " + std::to_string(kb) + " KB");
            ASSERT_EQ(kt::run_shell(in_dir + "cp earlier.avi movie.avi").exit_code, 0);
            const kt::RunResult r = kt::run_shell(in_dir + "(ulimit -v " + std::to_string(kb) + " && exec " + render +
                                                  "movie.avi); echo \" exit $?\"; cmp -s movie.avi unlimited.avi && echo same;"
                                                  " cmp -s movie.avi earlier.avi && echo earlier");
            if (r.out == " exit 0\nsame\n")
                continue;
            ++refused;
            EXPECT_EQ(r.out, std::string(MEMORY) + " exit 1\nearlier\n");
            EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
        }
    }
    EXPECT_GT(refused, 0) << "no limit was low enough to refuse";
#endif
}

// A link is written through: a link to a file not there yet creates that
// file and stays a link; a chain of links too; a loop is refused.
TEST(Edges, LinkToAMissingFileCreatesItThere)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    std::filesystem::create_directory(dir / "sub");
    ASSERT_EQ(symlink("sub/new.avi", (dir / "link.avi").c_str()), 0);
    ASSERT_EQ(symlink("link.avi", (dir / "chain.avi").c_str()), 0);
    ASSERT_EQ(symlink("../chained.avi", (dir / "sub/to-parent.avi").c_str()), 0);
    ASSERT_EQ(symlink("sub/to-parent.avi", (dir / "chain2.avi").c_str()), 0);
    ASSERT_EQ(symlink("loop.avi", (dir / "loop.avi").c_str()), 0);
    const std::size_t size = 4104 + 32 * (4458 + 32 * 24);
    struct Case {
        const char* output;
        const char* created;
    };
    for (const Case& c : {Case{"link.avi", "sub/new.avi"}, Case{"chain2.avi", "chained.avi"}}) {
        SCOPED_TRACE(c.output);
        const kt::RunResult r = kt::run_renderer_in(dir.path(), {"-u", "AB", "-s", "32x24", "-o", c.output});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(state_of(dir / c.output).mode & S_IFMT, S_IFLNK);
        EXPECT_EQ(state_of(dir / c.created).mode & S_IFMT, S_IFREG);
        EXPECT_EQ(read_whole(dir / c.created).size(), size);
    }
    // Written again through the longer chain: the same file is replaced.
    EXPECT_EQ(kt::run_renderer_in(dir.path(), {"-u", "AB", "-s", "32x24", "-o", "chain.avi"}).exit_code, 0);
    EXPECT_EQ(state_of(dir / "chain.avi").mode & S_IFMT, S_IFLNK);
    EXPECT_EQ(state_of(dir / "link.avi").mode & S_IFMT, S_IFLNK);
    const kt::RunResult loop = kt::run_renderer_in(dir.path(), {"-u", "AB", "-s", "32x24", "-o", "loop.avi"});
    EXPECT_EQ(loop.out, OPEN);
    EXPECT_EQ(state_of(dir / "loop.avi").mode & S_IFMT, S_IFLNK);
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(hidden_files(dir / "sub"), std::vector<std::string>{});
}

// Users for the permission cases: any two numbers that are not root's; no
// account is needed for setpriv.
constexpr uid_t USER = 64100;
constexpr uid_t OTHER_USER = 64101;

// Only what the user could replace with ">" or cp is replaced, and what is
// refused is refused before a byte is written: run as a normal user (root
// starts the renderer as one), each output is checked afterwards for its
// bytes, mode and owner, and the folder for temporary files.
TEST(Edges, OnlyWhatTheUserMayWriteIsReplaced)
{
    const bool root = geteuid() == 0;
    enum Expect { REFUSED, REPLACED };
    struct Case {
        const char* name;
        mode_t folder_mode;  // the folder's, owned by root
        bool user_owns_folder;
        uid_t file_owner;
        mode_t file_mode;
        Expect expect;
    };
    for (const Case& c : {
             Case{"own_read_only_file", 0755, true, USER, 0444, REFUSED},
             Case{"own_file_no_permission_at_all", 0755, true, USER, 0000, REFUSED},
             Case{"other_users_file_in_shared_folder", 0777, false, OTHER_USER, 0644, REFUSED},
             Case{"other_users_file_in_sticky_folder", 01777, false, OTHER_USER, 0666, REFUSED},
             Case{"own_file_in_read_only_folder", 0555, true, USER, 0644, REFUSED},
             Case{"own_file_in_sticky_folder", 01777, false, USER, 0640, REPLACED},
             Case{"own_file", 0755, true, USER, 0604, REPLACED},
             Case{"other_users_writable_file_in_shared_folder", 0777, false, OTHER_USER, 0666, REPLACED},
         }) {
        SCOPED_TRACE(c.name);
        const bool needs_root = !root && (c.file_owner != USER || !c.user_owns_folder);
        if (needs_root) {
            std::printf("skipped %s: needs root to act as two users\n", c.name);
            continue;
        }
        const uid_t me = root ? USER : geteuid();
        kt::ScratchDir base;
        ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
        prepare(base, ALL);
        const std::string dir = base / "shared";
        std::filesystem::create_directory(dir);
        const std::string movie = dir + "/movie.avi";
        kt::write_file(movie, OLD_MOVIE);
        if (root) {
            ASSERT_EQ(chown(dir.c_str(), c.user_owns_folder ? USER : 0, 0), 0);
            ASSERT_EQ(chown(movie.c_str(), c.file_owner == USER ? USER : OTHER_USER, 0), 0);
        }
        ASSERT_EQ(chmod(movie.c_str(), c.file_mode), 0);
        ASSERT_EQ(chmod(dir.c_str(), c.folder_mode), 0);
        const FileState before = state_of(movie);
        const std::string as_user = root ? "setpriv --reuid=" + std::to_string(USER) + " --regid=" + std::to_string(USER) +
                                               " --clear-groups "
                                         : "";
        const kt::RunResult r = kt::run_shell("cd " + quoted(base.path()) + " && exec " + as_user + quoted(KAVROAVI2_PATH) +
                                              " -u AB -s 32x24 -o shared/movie.avi");
        const FileState after = state_of(movie);
        if (c.expect == REFUSED) {
            EXPECT_EQ(r.out, OPEN);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(after.mode, before.mode);
            EXPECT_EQ(after.bytes.size(), 4104u + 32 * (4458 + 32 * 24));
            EXPECT_EQ(after.owner, me);  // another user's file becomes the user's: only root may give it away
        }
        EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
        chmod(dir.c_str(), 0755);  // for the clean-up
    }
}

// Root replacing another user's movie gives the new one back to that user and
// group, as "cp" over it would: a movie now owned by root is one its user
// can no longer replace.
TEST(Edges, ReplacedMovieKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    kt::ScratchDir dir;
    prepare(dir, ALL);
    const std::string movie = dir / "movie.avi";
    kt::write_file(movie, OLD_MOVIE);
    ASSERT_EQ(chown(movie.c_str(), OTHER_USER, OTHER_USER + 1), 0);
    ASSERT_EQ(chmod(movie.c_str(), 0640), 0);
    ASSERT_EQ(kt::run_renderer_in(dir.path(), {"-u", "AB", "-s", "32x24", "-o", "movie.avi"}).exit_code, 0);
    struct stat st {};
    ASSERT_EQ(stat(movie.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4104 + 32 * (4458 + 32 * 24));
    EXPECT_EQ(st.st_uid, OTHER_USER);
    EXPECT_EQ(st.st_gid, OTHER_USER + 1);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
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
        prepare(dir, c.with_font ? ALL : WITH_SHORT_CLIP | WITH_LONG_CLIP);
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

// A FIFO nobody reads gives its answer at once instead of blocking in open().
TEST(Edges, FifoOutputWithoutReaderDoesNotHang)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    ASSERT_EQ(mkfifo((dir / "movie.avi").c_str(), 0644), 0);
    const kt::RunResult r = kt::run_shell("cd " + quoted(dir.path()) + " && exec timeout 30 " + quoted(KAVROAVI2_PATH) +
                                          " -u AB -s 32x24 -o movie.avi");
    EXPECT_EQ(r.out, OPEN);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(state_of(dir / "movie.avi").mode & S_IFMT, S_IFIFO);
    // With a reader the open goes through. The reader may not have opened its
    // end yet when the renderer starts (a busy machine), so the renderer tries
    // again while it is refused; the reader waits no longer than a run.
    const kt::RunResult read = kt::run_shell(
        "cd " + quoted(dir.path()) + " && { timeout 30 cat movie.avi > got.avi & } && for i in $(seq 300); do out=$(timeout 30 " +
        quoted(KAVROAVI2_PATH) + " -u AB -s 32x24 -o movie.avi); [ \"$out\" = '" + std::string(OPEN, std::strlen(OPEN) - 1) +
        "' ] || break; sleep 0.1; done; printf '%s\\n' \"$out\"; wait");
    EXPECT_NE(read.out, OPEN);
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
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
        const pid_t pid = start_renderer_in(dir.path(), args);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(temporary_file_seen(dir, pid, 0)) << "the renderer ended before opening its output";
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
    const pid_t pid = start_renderer_in(dir.path(), args);
    ASSERT_TRUE(temporary_file_seen(dir, pid, 0));
    ASSERT_EQ(truncate((dir / "msmincho.ttc").c_str(), 4096), 0);
    const int status = wait_for(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == 0) {
        EXPECT_TRUE(read_whole(dir / "movie.avi") == expected);
    } else {
        EXPECT_TRUE(read_whole(dir / "movie.avi") == earlier);
    }
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
}

Bytes u16(std::uint16_t v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; }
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

// The converter dies with the renderer: a signal that ends the renderer ends
// it first (SIGTERM), and the kernel ends it when the renderer dies (SIGKILL).
// A converter that never ends stands in, beside an installed renderer.
TEST(Edges, ClipConverterDiesWithTheRenderer)
{
    for (const int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        kt::ScratchDir dir, prefix;
        prepare(dir, WITH_FONT | WITH_SHORT_CLIP);
        kt::write_file(dir / "kavro6.wav", kt::text("no wave file, for the converter"));
        const std::string program = install_renderer(prefix, true);
        kt::write_file(prefix / "bin/kavroclip", kt::text("#!/bin/sh\necho $$ > converter.pid\nexec sleep 1000\n"));
        ASSERT_EQ(chmod((prefix / "bin/kavroclip").c_str(), 0755), 0);
        const std::string run = "cd " + quoted(dir.path()) + " && exec " + quoted(program) + " -u AB -s 32x24";
        std::vector<char*> argv{const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(run.c_str()), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        pid_t converter = 0;
        for (int tries = 0; tries < 6000 && converter <= 0; ++tries) {
            usleep(5000);
            const Bytes text = kt::read_file(dir / "converter.pid");
            converter = text.empty() || text.back() != '\n' ? 0 : std::atoi(std::string(text.begin(), text.end()).c_str());
        }
        ASSERT_GT(converter, 0) << "the converter never started";
        kill(pid, sig);
        const int status = wait_for(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        bool gone = false;
        for (int tries = 0; tries < 2000 && !gone; ++tries) {
            const Bytes stat_line = kt::read_file("/proc/" + std::to_string(converter) + "/stat");
            const std::string line(stat_line.begin(), stat_line.end());
            gone = line.empty() || line.find(") Z ") != std::string::npos;  // ended; its reaper is init
            if (!gone)
                usleep(5000);
        }
        EXPECT_TRUE(gone) << "converter " << converter << " outlived the renderer";
        if (!gone)
            kill(converter, SIGKILL);
    }
}

// POSIX ACL entries as the kernel stores them in system.posix_acl_access.
Bytes acl_entry(std::uint16_t tag, std::uint16_t perm, std::uint32_t id)
{
    return kt::cat({u16(tag), u16(perm), kt::u32(id)});
}

// An existing output keeps its extended attributes and ACL, and the group
// does not gain the ACL mask's write.
TEST(Edges, ReplacingKeepsAclAndExtendedAttributes)
{
    kt::ScratchDir dir;
    prepare(dir, ALL);
    const std::string movie = dir / "movie.avi";
    kt::write_file(movie, OLD_MOVIE);
    ASSERT_EQ(chmod(movie.c_str(), 0644), 0);
    const std::string note = "kept";
    if (setxattr(movie.c_str(), "user.kavro.note", note.data(), note.size(), 0) != 0)
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    // user::rw-, user:OTHER_USER:rw-, group::r--, mask::rw-, other::r--
    const Bytes acl = kt::cat({kt::u32(2), acl_entry(0x01, 6, 0xFFFFFFFF), acl_entry(0x02, 6, OTHER_USER),
                               acl_entry(0x04, 4, 0xFFFFFFFF), acl_entry(0x10, 6, 0xFFFFFFFF), acl_entry(0x20, 4, 0xFFFFFFFF)});
    const bool with_acl = setxattr(movie.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const FileState before = state_of(movie);
    const auto attribute = [&](const char* name) {
        std::vector<char> value(256);
        const ssize_t n = getxattr(movie.c_str(), name, value.data(), value.size());
        return n < 0 ? std::string("(none)") : std::string(value.data(), static_cast<std::size_t>(n));
    };
    const std::string acl_before = attribute("system.posix_acl_access");
    ASSERT_EQ(kt::run_renderer_in(dir.path(), {"-u", "AB", "-s", "32x24", "-o", "movie.avi"}).exit_code, 0);
    const FileState after = state_of(movie);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.bytes.size(), 4104u + 32 * (4458 + 32 * 24));
    EXPECT_EQ(attribute("user.kavro.note"), note);
    if (with_acl)
        EXPECT_EQ(attribute("system.posix_acl_access"), acl_before);
    else
        std::printf("no ACLs on this filesystem: only the extended attribute was checked\n");
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
}

}  // namespace
