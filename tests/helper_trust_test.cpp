// The helpers the renderer starts, and what it takes from them: a stuck
// encoder or converter is ended within its deadline whatever the output, a
// slow reader is no stuck encoder, a movie is kept only as the encoder
// confirmed it, no library writes into standard output, and any stack limit
// gives a movie or one line. Stand-ins for the helpers are scripts beside an
// installed copy of the renderer, where it looks for its helpers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_output.h"
#include "contract.h"
#include "sound_clip.h"
#include "test_support.h"

extern char** environ;

namespace {

using kt::quoted;

// Shortens every helper's deadline (the renderer's test hook).
const char SHORT_DEADLINE[] = "KAVRO_HELPER_SECONDS=1";

// The renderer installed in prefix with a script as its helper name.
std::string install_with(const kt::ScratchDir& prefix, const char* helper, const std::string& script)
{
    const std::string program = kt::install_renderer(prefix, false);
    kt::write_file(prefix / "bin" + "/" + helper, kt::text("#!/bin/sh\n" + script));
    EXPECT_EQ(chmod((prefix / "bin" + "/" + helper).c_str(), 0755), 0);
    return program;
}

std::string text_of(const std::string& path)
{
    const kt::Bytes b = kt::read_file(path);
    return std::string(b.begin(), b.end());
}

// Whether the process whose id a stand-in wrote into path is gone.
bool helper_gone(const std::string& path)
{
    const std::string pid = text_of(path);
    if (pid.empty())
        return true;  // never started
    return kill(std::atoi(pid.c_str()), 0) != 0;
}

// Where a run's movie goes and how its line and status are read back: each
// command leaves rc.txt, out.txt (standard output unless it is the movie),
// err.txt and, for the outputs other than the file, got.bin (what a reader
// got).
struct Output {
    const char* name;
    const char* command;  // RUN is the renderer's command line without -o
    bool line_on_error;   // the run's line on standard error
};
const Output OUTPUTS[] = {
    {"file", "RUN -o movie.mp4 > out.txt 2> err.txt; echo $? > rc.txt", false},
    {"pipe", "{ RUN -o - 2> err.txt; echo $? > rc.txt; } | cat > got.bin", true},
    // The test holds the FIFO open for reading (a run refuses one nobody reads).
    {"fifo", "RUN -o fifo > out.txt 2> err.txt; echo $? > rc.txt", false},
    {"terminal", "script -qec 'RUN -o - 2> err.txt; echo $? > rc.txt' /dev/null > /dev/null", true},
};

// The output's command in dir, the renderer given args; a run that hangs
// ends at timeout's 60 s (status 124) instead of hanging the test.
void run_into(const Output& output, const kt::ScratchDir& dir, const std::string& program, const std::string& args,
              const std::string& env = "")
{
    std::string command = output.command;
    const std::string run = env + " timeout 60 " + quoted(program) + " " + args;
    command.replace(command.find("RUN"), 3, run);
    const bool fifo = std::string(output.name) == "fifo";
    int reader = -1;
    if (fifo) {
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
        reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
    }
    kt::run_shell("cd " + quoted(dir.path()) + " && " + command);
    if (fifo) {
        kt::Bytes got;
        std::uint8_t buffer[65536];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
            got.insert(got.end(), buffer, buffer + n);
        close(reader);
        kt::write_file(dir / "got.bin", got);
    }
}

class StuckEncoder : public testing::TestWithParam<Output> {};

// An encoder that is stuck in any way is ended at its deadline, whatever the
// output: one line, exit 1, the earlier movie kept, the encoder gone.
TEST_P(StuckEncoder, IsEndedAtItsDeadline)
{
    const Output& output = GetParam();
    const struct {
        const char* name;
        std::string script;
    } cases[] = {
        {"closes its status descriptor and stays", "echo $$ > encoder.pid\nexec 3>&-\nexec sleep 1000\n"},
        {"takes nothing", "echo $$ > encoder.pid\nexec sleep 1000\n"},
        {"stopped", "echo $$ > encoder.pid\nkill -STOP $$\nexec " + quoted(KAVROENC_PATH) + " \"$@\"\n"},
        {"takes every frame and never ends", "echo $$ > encoder.pid\ncat > /dev/null\nexec sleep 1000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kt::ScratchDir dir, prefix;
        dir.provide_font();
        dir.provide_clips();
        const std::string program = install_with(prefix, ENCODER_PROGRAM, c.script);
        kt::write_file(dir / "movie.mp4", kt::OLD_MOVIE);
        run_into(output, dir, program, "-u ABC -s 320x240 -f mp4", SHORT_DEADLINE);
        EXPECT_EQ(text_of(dir / "rc.txt"), "1\n");
        EXPECT_EQ(text_of(dir / (output.line_on_error ? "err.txt" : "out.txt")), MSG_WRITE);
        EXPECT_EQ(kt::read_file(dir / "movie.mp4"), kt::OLD_MOVIE);
        EXPECT_EQ(kt::hidden_files(dir.path()), std::vector<std::string>{});
        EXPECT_TRUE(helper_gone(dir / "encoder.pid"));
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, StuckEncoder, testing::ValuesIn(OUTPUTS),
                         [](const testing::TestParamInfo<Output>& info) { return std::string(info.param.name); });

// A reader that takes nothing for longer than the deadline holds the encoder
// back, which is no stall: the run waits for it, as the AVI does, and the
// movie comes whole.
TEST(EncoderDeadline, SlowReaderIsNotAStuckEncoder)
{
    kt::ScratchDir dir;
    dir.provide_font();
    dir.provide_clips();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_GT(fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
    const std::string run = "cd " + quoted(dir.path()) + " && exec env " + SHORT_DEADLINE + " " +
                            quoted(KAVROAVI2_PATH) + " -u ABCDEFGHIJ -s 640x480 -f mp4 -o -";
    std::vector<char*> argv{const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(run.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The sign: the movie has begun; the rest, many times what the pipe
    // holds, waits for the reader.
    int queued = 0;
    for (int tries = 0; tries < 6000 && queued == 0; ++tries) {
        usleep(10000);
        ASSERT_EQ(ioctl(fds[0], FIONREAD, &queued), 0);
    }
    ASSERT_GT(queued, 0) << "the movie never began";
    // Held back well past the encoder's deadline.
    sleep(3);
    kt::Bytes movie;
    std::uint8_t buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            movie.insert(movie.end(), buffer, buffer + n);
        else
            ASSERT_EQ(errno, EINTR);
    }
    close(fds[0]);
    const int status = kt::wait_for(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    kt::write_file(dir / "piped.mp4", movie);
    const kt::RunResult frames = kt::run_shell("ffprobe -v error -select_streams v -count_frames -show_entries "
                                               "stream=nb_read_frames -of csv=p=0 " + quoted(dir / "piped.mp4"));
    EXPECT_EQ(frames.out, std::to_string(LEAD_FRAMES + 10 + HOLD_FRAMES + TAIL_FRAMES) + "\n");
}

// The renderer keeps only a movie the encoder confirmed, its frames and its
// bytes, with the output holding those bytes; anything else is a failure
// with the earlier file kept, into a file or a pipe.
TEST(EncoderConfirmation, OnlyAConfirmedMovieIsKept)
{
    const std::string xs = "head -c 5000 /dev/zero | tr '\\0' x\n";
    const struct {
        const char* name;
        std::string script;
        bool kept;
    } cases[] = {
        {"confirms what it wrote", "cat > /dev/null\n" + xs + "echo \"$4 5000\" >&3\n", true},
        {"writes nothing, exits 0", "cat > /dev/null\n", false},
        {"writes 5000 random bytes, exits 0", "cat > /dev/null\nhead -c 5000 /dev/urandom\n", false},
        {"confirms nothing written", "cat > /dev/null\necho \"$4 0\" >&3\n", false},
        {"confirms a byte it did not write", "cat > /dev/null\n" + xs + "echo \"$4 5001\" >&3\n", false},
        {"confirms a frame less", "cat > /dev/null\n" + xs + "echo \"$(($4 - 1)) 5000\" >&3\n", false},
        {"confirms twice", "cat > /dev/null\n" + xs + "echo \"$4 5000\" >&3\necho \"$4 5000\" >&3\n", false},
        {"confirms in other words", "cat > /dev/null\n" + xs + "echo \" $4 5000\" >&3\n", false},
        {"takes not every frame", "head -c 1000 > /dev/null\n" + xs + "echo \"$4 5000\" >&3\n", false},
        {"confirms and fails", "cat > /dev/null\n" + xs + "echo \"$4 5000\" >&3\nexit 3\n", false},
    };
    const kt::Bytes written(5000, 'x');
    for (const auto& c : cases) {
        for (const Output& output : {OUTPUTS[0], OUTPUTS[1]}) {
            SCOPED_TRACE(std::string(c.name) + ", " + output.name);
            kt::ScratchDir dir, prefix;
            dir.provide_font();
            dir.provide_clips();
            const std::string program = install_with(prefix, ENCODER_PROGRAM, c.script);
            kt::write_file(dir / "movie.mp4", kt::OLD_MOVIE);
            run_into(output, dir, program, "-u ABC -s 320x240 -f mp4");
            EXPECT_EQ(text_of(dir / "rc.txt"), c.kept ? "0\n" : "1\n");
            EXPECT_EQ(text_of(dir / (output.line_on_error ? "err.txt" : "out.txt")), c.kept ? "" : MSG_WRITE);
            if (output.line_on_error && c.kept) {
                EXPECT_EQ(kt::read_file(dir / "got.bin"), written);
            } else if (!output.line_on_error) {
                EXPECT_EQ(kt::read_file(dir / "movie.mp4"), c.kept ? written : kt::OLD_MOVIE);
            }
            EXPECT_EQ(kt::hidden_files(dir.path()), std::vector<std::string>{});
        }
    }
}

// The converter's deadline covers its whole life: one that keeps its output
// open and writes nothing is killed at the deadline too.
TEST(ConverterDeadline, ChildThatKeepsItsOutputOpenIsKilled)
{
    kt::ScratchDir dir;
    const std::string script = "echo $$ > " + quoted(dir / "pid") + "; exec sleep 1000";
    char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()), nullptr};
    std::uint8_t buffer[16];
    const ChildOutput out = run_child("/bin/sh", argv, -1, buffer, sizeof buffer, 1);
    EXPECT_TRUE(out.started);
    EXPECT_TRUE(out.late);
    EXPECT_EQ(out.size, 0u);
    EXPECT_TRUE(helper_gone(dir / "pid"));
}

// The same through a whole run: a clip that needs converting, a converter
// that keeps its output open and never ends.
TEST(ConverterDeadline, RunWithAStuckConverterSaysTheClipCannotOpen)
{
    kt::ScratchDir dir, prefix;
    dir.provide_font();
    dir.provide_clips();
    kt::write_file(dir / "kavro6.wav", kt::text("no wave file, for the converter"));
    const std::string program = install_with(prefix, CLIP_PROGRAM, "echo $$ > converter.pid\nexec sleep 1000\n");
    kt::write_file(dir / "movie.avi", kt::OLD_MOVIE);
    const kt::RunResult r = kt::run_shell("cd " + quoted(dir.path()) + " && " + SHORT_DEADLINE + " timeout 60 " +
                                          quoted(program) + " -u AB -s 32x24 -o movie.avi");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, MSG_WAVE);
    EXPECT_EQ(kt::read_file(dir / "movie.avi"), kt::OLD_MOVIE);
    EXPECT_TRUE(helper_gone(dir / "converter.pid"));
}

// fontconfig prints its debug text to descriptor 1 (it runs here, as the
// folder has no font of its own): with "-o -" the movie is all standard
// output gets, in every format, and with "-o FILE" standard output gets
// nothing. A path that names standard output or error still writes there.
TEST(StandardStreams, OnlyTheMovieOnStandardOutput)
{
    kt::ScratchDir dir;
    kt::prepare(dir, kt::WITH_SHORT_CLIP | kt::WITH_LONG_CLIP);
    const std::string program = quoted(KAVROAVI2_PATH);
    const std::string in_dir = "cd " + quoted(dir.path()) + " && ";
    const std::string debug = in_dir + "FC_DEBUG=1 " + program + " -u '\xe2\x98\xba' -f ";
    for (const char* format : {"avi", "mp4", "webm"}) {
        SCOPED_TRACE(format);
        const std::string f = format;
        ASSERT_EQ(kt::run_shell(in_dir + program + " -u '\xe2\x98\xba' -f " + f + " -o plain." + f).exit_code, 0);
        const kt::RunResult piped = kt::run_shell(debug + f + " -o - > piped." + f + " 2> err.txt");
        EXPECT_EQ(piped.exit_code, 0);
        EXPECT_NE(text_of(dir / "err.txt").find("Match"), std::string::npos) << "fontconfig said nothing";
        const kt::RunResult filed = kt::run_shell(debug + f + " -o filed." + f + " 2> /dev/null");
        EXPECT_EQ(filed.exit_code, 0);
        EXPECT_EQ(filed.out, "");
        if (f == "avi") {
            const kt::Bytes plain = kt::read_file(dir / "plain.avi");
            EXPECT_TRUE(kt::read_file(dir / "piped.avi") == plain);
            EXPECT_TRUE(kt::read_file(dir / "filed.avi") == plain);
            for (const char* named : {"-o /dev/stdout > named.avi 2> /dev/null", "-o /dev/stderr 2> named.avi"}) {
                SCOPED_TRACE(named);
                EXPECT_EQ(kt::run_shell(debug + f + " " + named).exit_code, 0);
                EXPECT_TRUE(kt::read_file(dir / "named.avi") == plain);
            }
        } else {
            const auto frames = [&](const std::string& name) {
                return kt::run_shell("ffprobe -v error -count_frames -select_streams v -show_entries "
                                     "stream=nb_read_frames -of csv=p=0 " + quoted(dir / name));
            };
            const kt::RunResult probed = frames("piped." + f);
            EXPECT_EQ(probed.exit_code, 0);
            EXPECT_EQ(probed.out, frames("plain." + f).out);
            EXPECT_NE(probed.out, "");
        }
    }
}

// Any stack limit from where programs start whatever their environment: the
// movie, or one line. Below its floor the renderer says so at once, and no
// encoder is started; from it, every format is made.
// The renderer's work has a stack of its own; the encoder, whose libraries
// set themselves up on the first thread's stack, is not started below its
// floor.
TEST(StackLimit, MovieOrOneLine)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own start needs more stack";
#endif
    kt::ScratchDir dir;
    dir.provide_font();
    dir.provide_clips();
    for (const int kib : {24, 32, 48, 63, 64, 128}) {
        for (const char* format : {"avi", "mp4", "webm"}) {
            SCOPED_TRACE(std::to_string(kib) + " KiB, " + format);
            const std::string movie = std::string("movie.") + format;
            kt::write_file(dir / movie, kt::OLD_MOVIE);
            const kt::RunResult r = kt::run_shell("cd " + quoted(dir.path()) + " && ulimit -s " + std::to_string(kib) +
                                                  " && " + quoted(KAVROAVI2_PATH) + " -u ABC -s 160x120 -f " + format +
                                                  " -o " + movie);
            const bool movie_expected = kib * 1024ul >= 64 * 1024ul;
            EXPECT_EQ(r.exit_code, movie_expected ? 0 : 1);
            EXPECT_EQ(r.out, movie_expected ? "" : MSG_MEMORY);
            EXPECT_EQ(kt::read_file(dir / movie) == kt::OLD_MOVIE, !movie_expected);
        }
    }
}

}  // namespace
