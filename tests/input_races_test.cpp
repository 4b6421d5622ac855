// Inputs changing under a run, and helpers that never end: a run gets an
// answer whatever the files and the converter do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "child_output.h"
#include "contract.h"
#include "test_support.h"

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The converter's deadline covers its whole life: one that closes its output
// and stays is killed at the deadline, not waited for.
TEST(ConverterDeadline, ChildThatClosesItsOutputAndStaysIsKilled)
{
    kt::ScratchDir dir;
    const std::string pid_file = dir / "pid";
    const std::string script = "echo $$ > " + quoted(pid_file) + "; exec >&-; exec sleep 1000";
    char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()), nullptr};
    std::uint8_t buffer[16];
    auto run = std::async(std::launch::async, [&] { return run_child("/bin/sh", argv, -1, buffer, sizeof buffer, 1); });
    // Far beyond the deadline: only a run that waits for the child's own end meets it.
    const bool ended = run.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    const std::vector<unsigned char> pid_text = kt::read_file(pid_file);
    const pid_t child = static_cast<pid_t>(std::stol(std::string(pid_text.begin(), pid_text.end())));
    if (!ended)
        kill(child, SIGKILL);  // lets the run end, so that the test does
    ASSERT_TRUE(ended);
    const ChildOutput out = run.get();
    EXPECT_TRUE(out.started);
    EXPECT_TRUE(out.late);
    EXPECT_EQ(out.size, 0u);
    EXPECT_NE(kill(child, 0), 0);  // gone, and reaped
}

// A child that writes and ends in time is not late, whatever the deadline.
TEST(ConverterDeadline, ChildThatEndsInTimeIsNotLate)
{
    char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>("printf abc; exit 3"), nullptr};
    std::uint8_t buffer[16];
    const ChildOutput out = run_child("/bin/sh", argv, -1, buffer, sizeof buffer, 30);
    EXPECT_FALSE(out.late);
    EXPECT_EQ(out.exit_code, 3);
    EXPECT_EQ(std::string(buffer, buffer + out.size), "abc");
}

// Each input's name exchanged with a FIFO's, again and again, while runs
// start: every run ends with the movie or a refusal, never waiting on the FIFO.
TEST(InputSwaps, InputExchangedWithAFifoNeverHangsARun)
{
    for (const char* input : {SHORT_CLIP_NAME, LONG_CLIP_NAME, FONT_FILE_NAME}) {
        SCOPED_TRACE(input);
        kt::ScratchDir dir;
        dir.provide_font();
        dir.provide_clips();
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop)
                renameat2(AT_FDCWD, (dir / input).c_str(), AT_FDCWD, (dir / "fifo").c_str(), RENAME_EXCHANGE);
        });
        int made = 0, refused = 0, other = 0;
        for (int i = 0; i < 40; ++i) {
            // timeout turns a hang into exit code 124 instead of a stuck test.
            const kt::RunResult r = kt::run_shell("cd " + quoted(dir.path()) + " && exec timeout 60 " +
                                                  quoted(KAVROAVI2_PATH) + " -u AB -s 32x24 -o movie.avi");
            if (r.exit_code == 0)
                ++made;
            else if (r.exit_code == 1 && (r.out == MSG_WAVE || r.out == MSG_FONT))
                ++refused;
            else
                ++other;
        }
        stop = true;
        swapper.join();
        EXPECT_EQ(other, 0) << made << " made, " << refused << " refused";
    }
}

}  // namespace
