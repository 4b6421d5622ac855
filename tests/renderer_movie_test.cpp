// The movie a whole run makes: its frames and sizes for the titles and
// options given, and nothing but the movie in it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace kt;  // the run helpers: messages, folders, what a run leaves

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

}  // namespace
