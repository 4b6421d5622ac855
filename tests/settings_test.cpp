// The renderer's command line: pass order, partial reads, margins, bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "settings.h"

namespace {

// The conversion stops at the first zero unit, so the title must be terminated before this is
// called. A title whose first unit is zero comes back as u"".
std::u16string title_of(const RenderSettings& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.title));
}

// One command line and the fields it must leave behind. The arguments exclude the program name,
// which parse() puts in front.
struct Case {
    const char* name;
    std::vector<std::string> args;
    // Margins are expected in pixels although -x and -y take percentages of the final width and
    // height. The default is 5 percent: 640 * 5 / 100 = 32 and 480 * 5 / 100 = 24. Fractions are
    // dropped, so 161x121 gives 8 and 6, and "+7px" at width 640 gives 44 from 44.8.
    int width, height, margin_x, margin_y;
    // A borrowed pointer, so it must outlive the test run: literals do, and so does P1023.c_str(),
    // because P1023 lives at namespace scope.
    const char* output;
    std::u16string title;
};

// Runs the parser on a struct full of junk and drops the Request it returns; tests that need the
// request call parse_command_line themselves.
RenderSettings parse(const std::vector<std::string>& args)
{
    // Options start at argv[1]. No null pointer follows the last argument here, unlike in main, so
    // the parser must stop by the count, even when a final "-o" has no value.
    std::vector<const char*> argv{"kavroavi2"};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    RenderSettings s;
    // Filling raw bytes is valid only while RenderSettings is trivially copyable. The pattern is
    // nonzero on purpose: a missing title terminator or a forgotten default would show up, where
    // zeros could pass for a real value.
    std::memset(&s, 0x5A, sizeof s);  // every field must be set, not left over
    parse_command_line(s, static_cast<int>(argv.size()), argv.data());
    return s;
}

std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// The two sides of the length limit for titles: 1023 bytes are kept whole, 1024 are refused and
// leave an empty title, not a shortened one or the default.
const std::string A1023 = std::string(1023, 'A');
const std::string A1024 = std::string(1024, 'A');
// The same limit for paths, with the extension counted: 1019 + 4 = 1023 is kept, 1020 + 4 = 1024
// is refused. A refused path becomes "", whereas an empty or white-space one keeps "a.avi".
const std::string P1023 = std::string(1019, 'p') + ".avi";
const std::string P1024 = std::string(1020, 'p') + ".avi";

// The plain TESTs named CommandLine further down share only the name; the parameterized ones are
// listed as Cases/CommandLine.
class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, Fills)
{
    const Case& c = GetParam();
    const RenderSettings s = parse(c.args);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    // Also covers clamped sizes: INT32_MAX * 5 / 100 is 107374182, though the product on the way
    // needs more than 32 bits. A margin that itself leaves the 32-bit range ends at the nearest
    // limit.
    EXPECT_EQ(s.margin_x, c.margin_x);
    EXPECT_EQ(s.margin_y, c.margin_y);
    EXPECT_STREQ(s.output_path, c.output);
    EXPECT_EQ(title_of(s), c.title);
}

// The title when neither -m nor -u took effect. A title that was given but is empty, undecodable
// or too long yields u"" instead.
const std::u16string SAMPLE = u"SAMPLE";

// Two cases pin down how options compete for arguments. In "-x -s 320x240", -x takes "-s" as its
// value, finds no number and keeps 5 percent, and the size stays 640x480. In "-s -x 10" the size
// is unreadable, yet -x still counts and gives 640 * 10 / 100 = 64. Changing the order in which
// options are handled can break either one. Case names become test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        Case{"defaults", {}, 640, 480, 32, 24, "a.avi", SAMPLE},
        Case{"size", {"-s", "320x240"}, 320, 240, 16, 12, "a.avi", SAMPLE},
        Case{"upper_case_options", {"-S", "320x240", "-O", "out.avi"}, 320, 240, 16, 12, "out.avi", SAMPLE},
        Case{"width_only", {"-s", "800"}, 800, 480, 40, 24, "a.avi", SAMPLE},
        Case{"capital_separator_sets_width_only", {"-s", "320X240"}, 320, 480, 16, 24, "a.avi", SAMPLE},
        Case{"not_a_number_keeps_size", {"-s", "big"}, 640, 480, 32, 24, "a.avi", SAMPLE},
        Case{"margin_before_size", {"-x", "10", "-s", "320x240"}, 320, 240, 32, 12, "a.avi", SAMPLE},
        Case{"margin_after_size", {"-s", "320x240", "-x", "10"}, 320, 240, 32, 12, "a.avi", SAMPLE},
        Case{"margin_at_640", {"-x", "10"}, 640, 480, 64, 24, "a.avi", SAMPLE},
        Case{"vertical_margin", {"-Y", "0"}, 640, 480, 32, 0, "a.avi", SAMPLE},
        Case{"option_as_value_of_earlier_option", {"-x", "-s", "320x240"}, 640, 480, 32, 24, "a.avi", SAMPLE},
        Case{"value_taken_as_later_option", {"-s", "-x", "10"}, 640, 480, 64, 24, "a.avi", SAMPLE},
        Case{"output_last_without_value", {"-o"}, 640, 480, 32, 24, "a.avi", SAMPLE},
        Case{"last_one_wins", {"-o", "1.avi", "-m", "X", "-o", "2.avi", "-m", "YZ"}, 640, 480, 32, 24, "2.avi", u"YZ"},
        Case{"non_options_skipped", {"hello", "-q", "-m", "ABC", "--s"}, 640, 480, 32, 24, "a.avi", u"ABC"},
        // An option is its whole argument: one glued to its value is no option.
        Case{"values_glued_to_options_skipped", {"-oout.avi", "-s320x240", "-x10", "-Y0", "-mAB", "-uCD", "-S", "161x121"}, 161, 121, 8, 6, "a.avi", SAMPLE},
        Case{"values_whole_with_their_spaces", {"-o", " my movie.avi", "-m", "AB C "}, 640, 480, 32, 24, " my movie.avi", u"AB C "},
        Case{"utf8_value_whole", {"-u", "Happy Birthday"}, 640, 480, 32, 24, "a.avi", u"Happy Birthday"},
        Case{"white_space_output_keeps_path", {"-o", " \t"}, 640, 480, 32, 24, "a.avi", SAMPLE},
        Case{"shift_jis_title", {"-m", "\x82\xa0\x82\xa2"}, 640, 480, 32, 24, "a.avi", u"\u3042\u3044"},
        Case{"empty_title", {"-m", ""}, 640, 480, 32, 24, "a.avi", u""},
        Case{"white_space_title", {"-m", " \t "}, 640, 480, 32, 24, "a.avi", u""},
        Case{"unmapped_only_title", {"-m", "\xf0\x40\xfc\x4b\x82"}, 640, 480, 32, 24, "a.avi", u""},
        Case{"empty_output_keeps_path", {"-o", ""}, 640, 480, 32, 24, "a.avi", SAMPLE},
        Case{"title_1023_bytes", {"-m", A1023}, 640, 480, 32, 24, "a.avi", std::u16string(1023, u'A')},
        Case{"title_1024_bytes_refused", {"-m", A1024}, 640, 480, 32, 24, "a.avi", u""},
        Case{"over_long_title_replaced_later", {"-m", A1024, "-m", "OK"}, 640, 480, 32, 24, "a.avi", u"OK"},
        Case{"output_1023_bytes", {"-o", P1023}, 640, 480, 32, 24, P1023.c_str(), SAMPLE},
        Case{"output_1024_bytes_refused", {"-o", P1024}, 640, 480, 32, 24, "", SAMPLE},
        Case{"utf8_title", {"-u", "カヴロ"}, 640, 480, 32, 24, "a.avi", u"カヴロ"},
        Case{"utf8_upper_case", {"-U", "Aé"}, 640, 480, 32, 24, "a.avi", u"Aé"},
        Case{"shift_jis_title_that_looks_like_utf8_option", {"-m", "-u", "\xe3\x81\x82"}, 640, 480, 32, 24, "a.avi", u"-u"},
        Case{"utf8_option_after_other_values", {"-o", "-u", "X"}, 640, 480, 32, 24, "-u", SAMPLE},
        Case{"utf8_malformed", {"-u", "A\xe3\x81"}, 640, 480, 32, 24, "a.avi", u""},
        Case{"utf8_beyond_16_bits", {"-u", "\xf0\x9f\x98\x80"}, 640, 480, 32, 24, "a.avi", u""},
        Case{"utf8_1024_bytes_refused", {"-u", A1024}, 640, 480, 32, 24, "a.avi", u""},
        Case{"negative_size_read_as_is", {"-s", "-320x-240", "-x", "-10"}, -320, -240, 32, -12, "a.avi", SAMPLE},
        // Numbers beyond 32 bits count as the nearest 32-bit value, never wrap
        // into one that looks right (4294967936 is 2^32 + 640).
        Case{"width_beyond_32_bits", {"-s", "4294967936x480"}, INT32_MAX, 480, 107374182, 24, "a.avi", SAMPLE},
        Case{"sizes_below_32_bits", {"-s", "-4294966656x-99999999999999999999"}, INT32_MIN, INT32_MIN, -107374182, -107374182, "a.avi", SAMPLE},
        Case{"size_32_bit_edges", {"-s", "2147483647x-2147483648"}, INT32_MAX, INT32_MIN, 107374182, -107374182, "a.avi", SAMPLE},
        Case{"margin_pixels_beyond_32_bits", {"-x", "2000000000", "-y", "-4294967296"}, 640, 480, INT32_MAX, INT32_MIN, "a.avi", SAMPLE},
        Case{"margin_read_like_scanf", {"-x", " +7px", "-y", "-"}, 640, 480, 44, 24, "a.avi", SAMPLE}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A request counts only where an option could stand: after "-s 320x240" it does, but as the value
// of -m or -o it is plain text. The first request wins, and unlike -S or -O the spelling must be
// exact, in lower case with two dashes.
TEST(CommandLine, AsksForHelpOrVersionOnlyWhereAnOptionMayStand)
{
    struct Ask {
        std::vector<std::string> args;
        Request request;
    };
    for (const Ask& a : {
             Ask{{"--help"}, Request::help},
             Ask{{"--version"}, Request::version},
             Ask{{"-s", "320x240", "--help", "-m", ""}, Request::help},
             Ask{{"--version", "--help"}, Request::version},
             Ask{{"-m", "--help"}, Request::movie},  // a title
             Ask{{"-o", "--version"}, Request::movie},  // a file name
             Ask{{"-help"}, Request::movie},
             Ask{{"--HELP"}, Request::movie},
         }) {
        std::vector<const char*> argv{"kavroavi2"};
        for (const auto& arg : a.args)
            argv.push_back(arg.c_str());
        // Left unfilled because only the returned request is checked.
        RenderSettings s;
        // The message reads args[0], so each entry in the table needs at least one argument.
        EXPECT_EQ(parse_command_line(s, static_cast<int>(argv.size()), argv.data()), a.request) << a.args[0] << " " << a.args.size();
    }
}

// "--frame-rate" in either case, the last one winning, a later option like
// "--font"; a value that is not a whole number is 0, which no format takes.
TEST(CommandLine, FrameRate)
{
    struct Rate {
        std::vector<std::string> args;
        // 5 is the default, expected when the option is absent, has no value or was itself taken
        // as a title. Values beyond 32 bits stop at INT32_MAX.
        std::int32_t frames_per_second;
        // Shows which option took which argument: in "--frame-rate -m AB" the rate swallows "-m"
        // and becomes 0, so "AB" is a stray argument and the title stays SAMPLE.
        std::u16string title;
    };
    for (const Rate& r : {
             Rate{{}, 5, SAMPLE},
             Rate{{"--frame-rate", "30"}, 30, SAMPLE},
             Rate{{"--FRAME-RATE", "60"}, 60, SAMPLE},
             Rate{{"--Frame-Rate", "25", "--frame-rate", "50"}, 50, SAMPLE},
             Rate{{"--frame-rate", " 30 "}, 30, SAMPLE},
             Rate{{"--frame-rate", "24"}, 24, SAMPLE},  // read as it is, refused later
             Rate{{"--frame-rate", "30fps"}, 0, SAMPLE},
             Rate{{"--frame-rate", "29.97"}, 0, SAMPLE},
             Rate{{"--frame-rate", ""}, 0, SAMPLE},
             Rate{{"--frame-rate", "x", "--frame-rate", "25"}, 25, SAMPLE},
             Rate{{"--frame-rate"}, 5, SAMPLE},
             Rate{{"-m", "--frame-rate", "30"}, 5, u"--frame-rate"},
             Rate{{"--frame-rate", "-m", "AB"}, 0, SAMPLE},
             Rate{{"--frame-rate", "99999999999"}, INT32_MAX, SAMPLE},
         }) {
        // Brackets make empty arguments and surrounding spaces visible in a failure message.
        std::string trace;
        for (const auto& a : r.args)
            trace += "[" + a + "] ";
        SCOPED_TRACE(trace);
        const RenderSettings s = parse(r.args);
        EXPECT_EQ(s.frames_per_second, r.frames_per_second);
        EXPECT_EQ(title_of(s), r.title);
    }
}

// Length is in 16-bit units, not input bytes: 99 two-byte Shift_JIS characters are 198 bytes and
// count as 99.
TEST(TitleLength, CountsUnitsUpToTerminator)
{
    const std::string ninety_nine = repeat("\x82\xa0", 99);
    const std::string hundred = repeat("\x82\xa0", 100);
    // The parsed settings are a temporary that lives until the end of the full expression, long
    // enough for title_length to read the title.
    EXPECT_EQ(title_length(parse({"-m", ninety_nine}).title), 99);
    EXPECT_EQ(title_length(parse({"-m", hundred}).title), 100);
    EXPECT_EQ(title_length(parse({"-m", ""}).title), 0);
}

}  // namespace

// Blank characters at the edges of their ranges, and their neighbours that draw.
TEST(BlankCharacters, EdgesOfTheRanges)
{
    for (const std::uint16_t code : {0x0000, 0x0009, 0x001F, 0x0020, 0x007F, 0x0085, 0x009F, 0x00A0, 0x00AD, 0x034F,
                                     0x061C, 0x115F, 0x1160, 0x1680, 0x17B4, 0x17B5, 0x180B, 0x180E, 0x180F, 0x2000,
                                     0x200A, 0x200B, 0x200F, 0x2028, 0x202E, 0x202F, 0x205F, 0x2060, 0x206F, 0x3000,
                                     0x3164, 0xFE00, 0xFE0F, 0xFEFF, 0xFFA0, 0xFFF0, 0xFFF8})
        EXPECT_TRUE(is_blank_character(code)) << std::hex << code;
    // Many of these sit right beside a blank code, so a range that is off by one fails here:
    // 0x200F is blank and 0x2010 draws, 0x2027 draws and 0x2028 is blank.
    for (const std::uint16_t code : {0x0021, 0x007E, 0x00A1, 0x00AC, 0x00AE, 0x1161, 0x1681, 0x2010, 0x2027,
                                     0x2030, 0x205E, 0x2070, 0x3001, 0x3042, 0x3165, 0xFE10, 0xFF01, 0xFFA1,
                                     0xFFFC, 0xFFFD})
        EXPECT_FALSE(is_blank_character(code)) << std::hex << code;
    // The closing 0 is the only mark of the end, as no length is passed. Code 0 also counts as
    // blank, so the scan has to test for the terminator separately or it would run past the array.
    const std::uint16_t blank[] = {0x3000, 0x200B, 0xFEFF, 0x0020, 0};
    // The one drawing character comes last, so a check that looked only at the start of the title
    // would fail.
    const std::uint16_t drawn[] = {0x3000, 0x200B, 0x30AB, 0};
    EXPECT_TRUE(title_is_blank(blank));
    EXPECT_FALSE(title_is_blank(drawn));
}
