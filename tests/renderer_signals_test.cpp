// Signals to a whole run: the earlier movie keeps its bytes, nothing is left
// behind, signals ignored at start stay ignored, and the clip converter
// ends with the renderer.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace {

using namespace kt;  // the run helpers: messages, folders, what a run leaves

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
        const pid_t pid = stop_mid_write(
            dir.path(), [&] { return start_renderer_in(dir.path(), {"-u", "ABCDEFG", "-s", "4000x3000", "-o", "movie.avi"}); },
            1000000, [&] { write_file(dir / "movie.avi", earlier); });
        ASSERT_GT(pid, 0) << "the movie was not being written";
        kill(pid, sig);
        kill(pid, SIGCONT);
        int status = wait_for(pid);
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
    const pid_t pid = stop_mid_write(
        dir.path(), [&] { return start_renderer_in(dir.path(), {"-u", "ABCDEFG", "-s", "4000x3000", "-o", "movie.avi"}); },
        1000000, [&] { std::filesystem::remove(dir / "movie.avi"); });
    ASSERT_GT(pid, 0) << "the movie was not being written";
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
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
    const pid_t pid = stop_mid_write(
        dir.path(), [&] { return start_renderer_in(dir.path(), {"-u", "ABC", "-s", "4000x3000", "-o", "movie.avi"}, ignored); },
        1000000, [&] { std::filesystem::remove(dir / "movie.avi"); });
    ASSERT_GT(pid, 0) << "the movie was not being written when the signals came";
    for (const int sig : ignored)
        kill(pid, sig);
    kill(pid, SIGCONT);
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::error_code ec;
    EXPECT_EQ(std::filesystem::file_size(dir / "movie.avi", ec), 4104u + 33 * (4458 + 4000u * 3000));
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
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
        const bool gone = kt::ends_soon(converter);  // its reaper is init once it has ended
        EXPECT_TRUE(gone) << "converter " << converter << " outlived the renderer";
        if (!gone)
            kill(converter, SIGKILL);
    }
}

}  // namespace
