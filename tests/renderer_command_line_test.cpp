// The renderer's command line, run whole: what it refuses and with which
// message, leaving the output as it was; --help and --version.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "contract.h"
#include "test_support.h"

namespace {

using namespace kt;  // the run helpers: messages, folders, what a run leaves

// Runs the built renderer as a separate program in a scratch folder and compares its printed text,
// exit code and files left behind with what is expected. Each refusal is one row of a table:
// prepare fills the folder from the row's flag bits, an old movie is put at the output path, and
// run_in picks the ordinary program or an isolated copy. The usage test calls the renderer
// directly, since it needs no isolation. No state is shared, as each run gets a fresh folder or
// only reads what the previous one left.
struct RunCase {
    const char* name;
    unsigned folder;
    // The test puts "-o movie.avi" ahead of these, so a row with its own -o relies on the later
    // one winning.
    std::vector<std::string> args;  // "-o movie.avi" comes first unless given
    const char* out;
    int exit_code;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of RunCase;
// failures then show the row's name instead of raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// The renderer in dir; with NOWHERE_ELSE a copy that finds nothing outside dir.
kt::RunResult run_in(const kt::ScratchDir& dir, unsigned folder, const std::vector<std::string>& args)
{
    if (!(folder & NOWHERE_ELSE))
        return kt::run_renderer_in(dir.path(), args);
    // Must outlive the run: it holds the installed copy and is what the font setting passed below
    // is built from.
    kt::ScratchDir prefix;
    // The false leaves the clips out of the installation, so a clip absent from dir cannot be
    // found beside the program either.
    std::vector<std::string> argv{install_renderer(prefix, false)};
    argv.insert(argv.end(), args.begin(), args.end());
    return kt::run_program_in(dir.path(), argv, {no_system_fonts(prefix)});
}

// Refusals: the message, exit code 1, and an existing output file untouched.
class Refused : public ::testing::TestWithParam<RunCase> {};

TEST_P(Refused, LeavesTheOutputAlone)
{
    const RunCase& c = GetParam();
    kt::ScratchDir dir;
    prepare(dir, c.folder);
    // Written before the run, so that a renderer which truncates its output first and refuses
    // afterwards fails the comparison below.
    kt::write_file(dir / "movie.avi", OLD_MOVIE);
    std::vector<std::string> args{"-o", "movie.avi"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const kt::RunResult r = run_in(dir, c.folder, args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(kt::read_file(dir / "movie.avi"), OLD_MOVIE);
    // The help text names a.avi; finding it here would mean the run wrote there despite the -o it
    // was given.
    EXPECT_FALSE(kt::file_exists(dir / "a.avi"));
}

// Several rows sit just past a limit or aim at wraparound. 512 two-byte characters make 1024 bytes
// and 342 three-byte ones 1026, both over 1023. 4294967936 is 2^32 + 640 and -4294966816 is 480 -
// 2^32, so 32-bit truncation would turn them into a plausible 640 and 480. 12000x12000 is
// 144,000,000 pixels, and at one byte each 30 frames already exceed 2^32 bytes. Row names become
// test name suffixes, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        RunCase{"font_missing", NOWHERE_ELSE | WITH_CLIPS, {"-m", "ABC"}, FONT, 1},
        RunCase{"font_missing_says_so_before_reading_arguments", NOWHERE_ELSE | WITH_SHORT_CLIP, {"-m", "", "-s", "0x0", "-o", "x/y"}, FONT, 1},
        RunCase{"font_is_no_font", GARBAGE_FONT | WITH_CLIPS, {}, FONT, 1},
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

// --help and --version answer without touching a file, even where the font
// is missing; as a value they are what they always were.
TEST(Usage, HelpAndVersionTouchNoFile)
{
    // The braces convert ALL to unsigned, because both list elements need one type for the loop to
    // compile.
    for (const unsigned folder : {0u, unsigned{ALL}}) {
        kt::ScratchDir dir;
        prepare(dir, folder);
        kt::write_file(dir / "a.avi", OLD_MOVIE);
        const kt::RunResult help = kt::run_renderer_in(dir.path(), {"--help"});
        EXPECT_EQ(help.exit_code, 0);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(help.out.rfind("Usage: kavroavi2 ", 0), 0u) << help.out;
        for (const char* text : {"-s WIDTHxHEIGHT", "640x480", "a.avi", "SAMPLE", "msmincho.ttc",
                                 "Error:FontFile or Fontlibrary not found", "Error:output file cannot write"})
            EXPECT_NE(help.out.find(text), std::string::npos) << text;
        for (const ClipInput& clip : CLIP_INPUTS)
            EXPECT_NE(help.out.find(clip.name), std::string::npos) << clip.name;
        // A valid option comes first to show that --version still takes effect later in the line.
        const kt::RunResult version = kt::run_renderer_in(dir.path(), {"-s", "320x240", "--version"});
        EXPECT_EQ(version.exit_code, 0);
        EXPECT_EQ(version.out, "kavroavi2 " KAVRO_VERSION "\n");
        EXPECT_EQ(read_whole(dir / "a.avi"), OLD_MOVIE);
        // Counts directory entries, so a stray temporary file fails too; the empty folder holds
        // just the a.avi written above.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
                  folder ? 2 + static_cast<std::ptrdiff_t>(std::size(CLIP_INPUTS)) : 1);  // the font, a.avi, the clips
    }
    kt::ScratchDir dir;
    prepare(dir, ALL);
    // Here "--help" follows -m and "--version" follows -o, so they are a title and a file name.
    EXPECT_EQ(kt::run_renderer_in(dir.path(), {"-s", "32x24", "-m", "--help", "-o", "--version"}).exit_code, 0);
    // The exact size proves a real movie was written: 32 * 24 = 768, 4458 + 768 = 5226, and 4104 +
    // 36 * 5226 = 192240 bytes.
    EXPECT_EQ(read_whole(dir / "--version").size(), 4104u + 36 * (4458 + 32 * 24));
}

}  // namespace
