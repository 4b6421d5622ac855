// The output's edges: signals mid-write, folders that move or refuse names,
// long real paths, non-blocking pipes, setgid folders, standard output and
// standard error that are files the run must not harm.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "contract.h"
#include "test_support.h"

extern char** environ;

namespace {

using Bytes = std::vector<unsigned char>;

const std::string OPEN = MSG_OPEN;
const std::string WRITE = MSG_WRITE;

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::vector<std::string> listing(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> hidden(const std::string& dir)
{
    std::vector<std::string> names;
    for (const std::string& n : listing(dir))
        if (n[0] == '.')
            names.push_back(n);
    return names;
}

// A folder with the font and clips, and a movie made there as reference.
struct Workplace {
    kt::ScratchDir dir;
    Workplace()
    {
        dir.provide_font();
        dir.provide_clips();
    }
    Bytes movie(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-o", "reference.avi"});
        EXPECT_EQ(kt::run_renderer_in(dir.path(), all).exit_code, 0);
        Bytes b = kt::read_file(dir / "reference.avi");
        std::filesystem::remove(dir / "reference.avi");
        return b;
    }
};

// The names in base/sub, however long the whole.
std::vector<std::string> listing_at(const std::string& base, const std::string& sub)
{
    std::vector<std::string> names;
    const int top = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int fd = top < 0 ? -1 : openat(top, sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top >= 0)
        close(top);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    for (dirent* e; d != nullptr && (e = readdir(d)) != nullptr;)
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    if (d != nullptr)
        closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// The renderer started in dir with every signal at its default, standard
// output and error to /dev/null, and named files only when asked.
pid_t start(const std::string& dir, const std::vector<std::string>& args, bool named_files_only)
{
    std::vector<std::string> argv{KAVROAVI2_PATH};
    if (named_files_only)
        argv.insert(argv.begin(), KAVRO_NO_UNNAMED_SHIM);
    argv.insert(argv.end(), args.begin(), args.end());
    return kt::start_program_in(dir, argv, {}, true);
}

using kt::wait_for;

// Every signal from 1 to 31 whose default action ends the process.
std::vector<int> terminating_signals()
{
    std::vector<int> sigs;
    for (int sig = 1; sig <= 31; ++sig)
        if (sig != SIGCHLD && sig != SIGCONT && sig != SIGSTOP && sig != SIGTSTP && sig != SIGTTIN &&
            sig != SIGTTOU && sig != SIGURG && sig != SIGWINCH)
            sigs.push_back(sig);
    return sigs;
}

}  // namespace

// A signal mid-write, with unnamed files or only named ones (vfat, NFS...):
// the earlier movie keeps its bytes and the folder is as it was, the named
// temporary file gone with the run. SIGPIPE and SIGXFSZ are ignored by the
// run, which then goes on; SIGKILL leaves a named file.
void signals_leave_the_folder_as_it_was(const std::vector<int>& signals)
{
    Workplace w;
    kt::write_file(w.dir / "movie.avi", kt::text("the earlier movie"));
    const Bytes earlier = kt::read_file(w.dir / "movie.avi");
    const std::vector<std::string> before = listing(w.dir.path());
    for (const bool named : {false, true}) {
        for (const int sig : signals) {
            SCOPED_TRACE(std::string(named ? "named files: " : "unnamed files: ") + strsignal(sig));
            if (named && sig == SIGKILL)
                continue;
            const pid_t pid = kt::stop_mid_write(
                w.dir.path(), [&] { return start(w.dir.path(), {"-u", "ABCDEFG", "-s", "2000x1500", "-o", "movie.avi"}, named); },
                1000000, [&] { kt::write_file(w.dir / "movie.avi", earlier); });
            ASSERT_GT(pid, 0) << "the movie was not being written";
            // A named temporary file is what the run writes into without unnamed files.
            EXPECT_EQ(hidden(w.dir.path()).size(), named ? 1u : 0u);
            kill(pid, sig);
            kill(pid, SIGCONT);
            const int status = wait_for(pid);
            if (sig == SIGPIPE || sig == SIGXFSZ) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
                kt::write_file(w.dir / "movie.avi", earlier);
            } else {
                EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
                EXPECT_EQ(kt::read_file(w.dir / "movie.avi"), earlier);
            }
            std::filesystem::remove(w.dir / "core");  // a core dump is the system's, not ours
            EXPECT_EQ(listing(w.dir.path()), before);
        }
    }
}

// The signals people send (Ctrl+C, kill, a closed terminal, Ctrl+\), one
// the run ignores and one no handler sees.
TEST(OutputSignals, CommonSignalsLeaveTheFolderAsItWas)
{
    signals_leave_the_folder_as_it_was({SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGKILL});
}

// Every signal whose default action ends the process.
TEST(OutputSignals, EveryTerminatingSignalLeavesTheFolderAsItWas)
{
    signals_leave_the_folder_as_it_was(terminating_signals());
}

// The output's folder renamed while the movie is written: the movie is named
// in the folder under its new name, and nothing else is left there.
TEST(OutputFolders, FolderRenamedMidRunGetsTheMovie)
{
    Workplace w;
    const Bytes expected = w.movie({"-u", "ABCDEFG", "-s", "2000x1500"});
    for (const bool named : {false, true}) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") + (replacing ? ", replacing" : ", new"));
            std::filesystem::create_directory(w.dir / "od");
            if (replacing)
                kt::write_file(w.dir / "od/out.avi", kt::text("earlier"));
            const pid_t pid = kt::stop_mid_write(
                w.dir / "od", [&] { return start(w.dir.path(), {"-u", "ABCDEFG", "-s", "2000x1500", "-o", "od/out.avi"}, named); },
                1000000, [&] {
                    std::filesystem::remove(w.dir / "od/out.avi");
                    if (replacing)
                        kt::write_file(w.dir / "od/out.avi", kt::text("earlier"));
                });
            ASSERT_GT(pid, 0) << "the movie was not being written";
            std::filesystem::rename(w.dir / "od", w.dir / "od2");
            kill(pid, SIGCONT);
            const int status = wait_for(pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            EXPECT_EQ(listing(w.dir / "od2"), std::vector<std::string>{"out.avi"});
            EXPECT_TRUE(kt::read_file(w.dir / "od2/out.avi") == expected);
            std::filesystem::remove_all(w.dir / "od2");
        }
    }
}

// Folders where the movie could not be named, or the earlier file not
// replaced, are refused before a byte is written, and nothing is left there
// that nobody could remove.
TEST(OutputFolders, FoldersThatRefuseNamesAreRefusedAtOnce)
{
    Workplace w;
    for (const char* attribute : {"+a", "+i"}) {
        for (const bool named : {false, true}) {
            for (const bool replacing : {false, true}) {
                SCOPED_TRACE(std::string(attribute) + (named ? " named" : " unnamed") + (replacing ? " replacing" : " new"));
                std::filesystem::create_directory(w.dir / "od");
                if (replacing)
                    kt::write_file(w.dir / "od/out.avi", kt::text("earlier"));
                const std::string od = quoted(w.dir / "od");
                if (kt::run_shell("chattr " + std::string(attribute) + " " + od + " 2>/dev/null").exit_code != 0) {
                    std::printf("skipped: chattr needs root and a filesystem with these attributes\n");
                    std::filesystem::remove_all(w.dir / "od");
                    return;
                }
                const std::string without_unnamed = named ? quoted(KAVRO_NO_UNNAMED_SHIM) + " " : "";
                const kt::RunResult r = kt::run_shell("cd " + quoted(w.dir.path()) + " && " + without_unnamed +
                                                      quoted(KAVROAVI2_PATH) + " -u AB -s 32x24 -o od/out.avi");
                kt::run_shell("chattr -ai " + od);
                EXPECT_EQ(r.exit_code, 1);
                EXPECT_EQ(r.out, OPEN);
                EXPECT_EQ(listing(w.dir / "od"), replacing ? std::vector<std::string>{"out.avi"} : std::vector<std::string>{});
                if (replacing) {
                    EXPECT_EQ(kt::read_file(w.dir / "od/out.avi"), kt::text("earlier"));
                }
                std::filesystem::remove_all(w.dir / "od");
            }
        }
    }
}

// A value within the limit names a file whose real path is far longer than
// any path buffer (and than the kernel takes in one name): it is made, and
// replaced, through a short link and a link in the deep folder.
TEST(OutputFolders, LongRealPathThroughALink)
{
    Workplace w;
    const Bytes expected = w.movie({"-u", "AB", "-s", "32x24"});
    kt::write_file(w.dir / "expected.avi", expected);
    std::string deep;
    for (int i = 0; i < 12; ++i)
        deep += std::string(200, static_cast<char>('a' + i)) + "/";
    const std::string in_first = "cd " + quoted(w.dir / deep) + " && ";
    ASSERT_EQ(kt::run_shell("cd " + quoted(w.dir.path()) + " && mkdir -p " + deep + " && " + in_first + "mkdir -p " + deep +
                            " && ln -s " + deep + "movie.avi hop.avi").exit_code,
              0);
    std::filesystem::create_symlink(deep + "hop.avi", w.dir / "short.avi");
    ASSERT_GT(w.dir.path().size() + 2 * deep.size(), 4096u);
    for (const bool named : {false, true}) {
        for (const char* what : {"new", "replacing"}) {
            SCOPED_TRACE(std::string(what) + (named ? " named" : " unnamed"));
            const std::string without_unnamed = named ? quoted(KAVRO_NO_UNNAMED_SHIM) + " " : "";
            const kt::RunResult r = kt::run_shell("cd " + quoted(w.dir.path()) + " && " + without_unnamed +
                                                  quoted(KAVROAVI2_PATH) + " -u AB -s 32x24 -o short.avi");
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(kt::read_file(w.dir / "short.avi") == expected);
            EXPECT_EQ(listing_at(w.dir / deep, deep), std::vector<std::string>{"movie.avi"});
        }
        kt::run_shell(in_first + "rm " + deep + "movie.avi");
    }
    kt::run_shell("cd " + quoted(w.dir.path()) + " && rm -rf " + deep.substr(0, 201));  // beyond what remove_all reaches
}

// Another run names its movie between this run's open of the name and its
// look at the folder (the look is held back by strace): this run opens the
// name again, as ">" would have opened the newer file, and makes its movie.
TEST(OutputRaces, NameReplacedByAnotherRunIsOpenedAgain)
{
    if (kt::run_shell("strace -o /dev/null true 2>/dev/null").exit_code != 0)
        GTEST_SKIP() << "no strace here, or no tracing allowed";
    Workplace w;
    const Bytes ours = w.movie({"-u", "AB", "-s", "32x24"});
    kt::write_file(w.dir / "movie.avi", w.movie({"-u", "XY", "-s", "32x24"}));
    kt::write_file(w.dir / "newer.avi", w.movie({"-u", "CD", "-s", "32x24"}));
    const std::string script =
        "cd " + quoted(w.dir.path()) + " || exit; "
        // The leak checker cannot run under a tracer and would fail the run.
        "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
        "strace -f -o trace -P movie.avi -e inject=newfstatat:delay_enter=500000 " + quoted(KAVROAVI2_PATH) +
        " -u AB -s 32x24 -o movie.avi 2>/dev/null & "
        "for i in $(seq 500); do grep -q 'openat.*movie.avi' trace 2>/dev/null && break; sleep 0.01; done; "
        "mv newer.avi movie.avi; wait $!; echo \"exit $?\"; rm trace";
    EXPECT_EQ(kt::run_shell(script).out, "exit 0\n");
    EXPECT_TRUE(kt::read_file(w.dir / "movie.avi") == ours);
    EXPECT_EQ(hidden(w.dir.path()), std::vector<std::string>{});
}

// "-o -" into a pipe whose write end is non-blocking waits for room; a
// reader that leaves still fails the run.
TEST(OutputPipes, NonBlockingPipeWaitsForTheReader)
{
    Workplace w;
    const Bytes expected = w.movie({"-u", "AB", "-s", "320x240"});
    for (const bool reader_leaves : {false, true}) {
        SCOPED_TRACE(reader_leaves ? "reader leaves" : "slow reader");
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, p[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, (w.dir / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, w.dir.path().c_str());
        std::vector<std::string> strings{KAVROAVI2_PATH, "-u", "AB", "-s", "320x240", "-o", "-"};
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(p[1]);
        // Nobody reads until the pipe is full and the renderer must wait for room.
        const int room = fcntl(p[0], F_GETPIPE_SZ);
        for (int queued = 0; queued < room && kt::still_running(pid); usleep(1000))
            ioctl(p[0], FIONREAD, &queued);
        Bytes got;
        unsigned char buffer[65536];
        for (ssize_t n; (n = read(p[0], buffer, sizeof buffer)) > 0;) {
            got.insert(got.end(), buffer, buffer + n);
            if (reader_leaves && got.size() > 200000)
                break;
        }
        close(p[0]);
        const int status = wait_for(pid);
        const Bytes errors = kt::read_file(w.dir / "errors");
        if (reader_leaves) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
            EXPECT_EQ(std::string(errors.begin(), errors.end()), WRITE);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            EXPECT_TRUE(got == expected);
            EXPECT_TRUE(errors.empty());
        }
    }
}

// Standard output opened on an input without truncating it ("1<>", ">>") is
// refused before a byte is written to it, and the refusal goes to standard
// error, also when "-o /dev/stdout" names it.
TEST(OutputStandard, StandardOutputThatIsAnInputIsRefused)
{
    Workplace w;
    struct Case {
        const char* input;
        const char* redirect;
        const char* output;
    };
    for (const Case& c : {Case{"kavro6.wav", "1<>", "-"}, Case{"kavro6.wav", ">>", "-"}, Case{"kavro5.wav", "1<>", "-"},
                          Case{"msmincho.ttc", "1<>", "-"}, Case{"msmincho.ttc", "1<>", "/dev/stdout"},
                          Case{"kavro6.wav", ">>", "/dev/stdout"}}) {
        SCOPED_TRACE(std::string(c.redirect) + c.input + " -o " + c.output);
        const Bytes before = kt::read_file(w.dir / c.input);
        const kt::RunResult r = kt::run_shell("cd " + quoted(w.dir.path()) + " && " + quoted(KAVROAVI2_PATH) +
                                              " -u AB -s 32x24 -o " + c.output + " 2>errors " + c.redirect + c.input);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(kt::read_file(w.dir / c.input) == before);
        const Bytes errors = kt::read_file(w.dir / "errors");
        EXPECT_EQ(std::string(errors.begin(), errors.end()), OPEN);
    }
}

// Written through standard output into an existing file opened without
// truncation: the movie's zeros are written over the earlier bytes, not
// skipped as holes (which only an empty file may have).
TEST(OutputStandard, IntoAnExistingFileThroughStandardOutput)
{
    Workplace w;
    const Bytes expected = w.movie({"-u", "AB", "-s", "640x480"});
    kt::write_file(w.dir / "old.avi", Bytes(expected.size(), 0xFF));
    const kt::RunResult r = kt::run_shell("cd " + quoted(w.dir.path()) + " && " + quoted(KAVROAVI2_PATH) +
                                          " -u AB -s 640x480 -o - 1<>old.avi");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(kt::read_file(w.dir / "old.avi") == expected);
    // An empty file gets the same movie, holes or not.
    kt::write_file(w.dir / "empty.avi", {});
    EXPECT_EQ(kt::run_shell("cd " + quoted(w.dir.path()) + " && " + quoted(KAVROAVI2_PATH) +
                            " -u AB -s 640x480 -o - 1<>empty.avi").exit_code,
              0);
    EXPECT_TRUE(kt::read_file(w.dir / "empty.avi") == expected);
}

// Standard error the same file or pipe as the movie: nothing but the movie
// reaches it, not even a library's warning (a broken fontconfig file makes
// fontconfig complain while it looks for a face for the first character).
TEST(OutputStandard, StandardErrorThatIsTheOutputGetsNothing)
{
    Workplace w;
    kt::write_file(w.dir / "fonts.conf", kt::text("<fontconfig><broken"));
    const std::string env = "FONTCONFIG_FILE=" + quoted(w.dir / "fonts.conf") + " ";
    const std::string run = "cd " + quoted(w.dir.path()) + " && " + env + quoted(KAVROAVI2_PATH) + " -u '\u263A' -s 64x48";
    const kt::RunResult reference = kt::run_shell(run + " -o reference.avi 2>warnings");
    ASSERT_EQ(reference.exit_code, 0);
    ASSERT_FALSE(kt::read_file(w.dir / "warnings").empty()) << "fontconfig gave no warning to test with";
    const Bytes expected = kt::read_file(w.dir / "reference.avi");
    for (const char* to : {"-o - > f.avi 2>&1", "-o f.avi 2>>f.avi", "-o - 2>&1 | cat > f.avi", "-o /dev/stdout >f.avi 2>&1"}) {
        SCOPED_TRACE(to);
        std::filesystem::remove(w.dir / "f.avi");
        const kt::RunResult r = kt::run_shell(run + " " + to);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(kt::read_file(w.dir / "f.avi") == expected);
    }
}

// An output FIFO swapped for a regular file (and back) while runs start: the
// file keeps its bytes unless a whole movie replaced it.
TEST(OutputStandard, OutputFifoSwappedForAFileKeepsItsBytes)
{
    Workplace w;
    const Bytes expected = w.movie({"-u", "AB", "-s", "32x24"});
    const Bytes earlier = kt::text("the earlier file's bytes");
    const std::string a = w.dir / "out.avi", b = w.dir / "other";
    int replaced = 0;
    for (int run = 0; run < 30; ++run) {
        std::filesystem::remove(a);
        std::filesystem::remove(b);
        ASSERT_EQ(mkfifo(a.c_str(), 0644), 0);
        kt::write_file(b, earlier);
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop)
                renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        });
        const kt::RunResult r = kt::run_renderer_in(w.dir.path(), {"-u", "AB", "-s", "32x24", "-o", "out.avi"});
        stop = true;
        swapper.join();
        bool earlier_kept = false;
        for (const std::string& name : {a, b}) {
            struct stat st {};
            if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            const Bytes now = kt::read_file(name);
            earlier_kept |= now == earlier;
            replaced += now == expected;
            EXPECT_TRUE(now == earlier || (r.exit_code == 0 && now == expected)) << "run " << run << " exit " << r.exit_code;
        }
        EXPECT_TRUE(earlier_kept || r.exit_code == 0) << "run " << run;
        EXPECT_EQ(hidden(w.dir.path()), std::vector<std::string>{});
    }
    std::printf("%d of 30 runs replaced the file\n", replaced);
}

// A dangling link in a sticky world-writable folder, owned by neither the
// user nor the folder's owner: with protected symlinks, ">" refuses to
// follow it, and so does the run.
TEST(OutputLinks, ProtectedDanglingLinkInStickyFolderIsRefused)
{
    std::ifstream setting("/proc/sys/fs/protected_symlinks");
    int protect = 0;
    setting >> protect;
    if (protect != 1 || geteuid() != 0)
        GTEST_SKIP() << "needs root and fs.protected_symlinks=1";
    Workplace w;
    ASSERT_EQ(chmod(w.dir.path().c_str(), 0755), 0);
    const std::string sticky = w.dir / "sticky";
    std::filesystem::create_directory(sticky);
    std::filesystem::create_directory(w.dir / "elsewhere");
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    std::filesystem::create_symlink(w.dir / "elsewhere/made.avi", sticky + "/link.avi");
    ASSERT_EQ(lchown((sticky + "/link.avi").c_str(), 64101, 64101), 0);
    ASSERT_NE(kt::run_shell(": > " + quoted(sticky + "/link.avi") + " 2>/dev/null").exit_code, 0) << "the shell followed it";
    const kt::RunResult r = kt::run_renderer_in(w.dir.path(), {"-u", "AB", "-s", "32x24", "-o", "sticky/link.avi"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, OPEN);
    EXPECT_FALSE(kt::file_exists(w.dir / "elsewhere/made.avi"));
    EXPECT_EQ(listing(sticky), std::vector<std::string>{"link.avi"});
}

// Replacing keeps an extended attribute whose value is empty: a present name
// is information too.
TEST(OutputAttributes, EmptyExtendedAttributeKept)
{
    Workplace w;
    kt::write_file(w.dir / "movie.avi", kt::text("earlier"));
    if (setxattr((w.dir / "movie.avi").c_str(), "user.kavro.flag", "", 0, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here";
    ASSERT_EQ(kt::run_renderer_in(w.dir.path(), {"-u", "AB", "-s", "32x24", "-o", "movie.avi"}).exit_code, 0);
    char value[8];
    EXPECT_EQ(getxattr((w.dir / "movie.avi").c_str(), "user.kavro.flag", value, sizeof value), 0);
}

// In a setgid folder of another group, a user replacing their own file keeps
// its group (the user is a member) and its set-group-ID bit, as they could
// with chgrp and chmod; a group the user is not in falls to the folder's.
TEST(OutputAttributes, GroupAndSetGroupIdKeptInSetgidFolders)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a user of two groups";
    constexpr uid_t USER = 64100;
    constexpr gid_t G1 = 64110, G2 = 64111, G3 = 64112;
    Workplace w;
    ASSERT_EQ(chmod(w.dir.path().c_str(), 0755), 0);
    const std::string folder = w.dir / "shared";
    struct Case {
        const char* name;
        mode_t folder_mode;
        gid_t file_group;
        mode_t file_mode;
        gid_t group_after;
        mode_t mode_after;
    };
    for (const Case& c : {Case{"setgid_folder_own_group", 02770, G1, 0640, G1, 0640},
                          Case{"setgid_folder_setgid_file", 02770, G1, 02755, G1, 02755},
                          Case{"plain_folder_setgid_file", 0770, G1, 02750, G1, 02750},
                          Case{"setgid_folder_group_not_mine", 02770, G3, 02640, G2, 0640}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), 0, G2), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
        const std::string movie = folder + "/movie.avi";
        kt::write_file(movie, kt::text("earlier"));
        ASSERT_EQ(chown(movie.c_str(), USER, c.file_group), 0);
        ASSERT_EQ(chmod(movie.c_str(), c.file_mode), 0);
        const kt::RunResult r = kt::run_shell("cd " + quoted(w.dir.path()) + " && setpriv --reuid=" + std::to_string(USER) +
                                              " --regid=" + std::to_string(G1) + " --groups=" + std::to_string(G1) + "," +
                                              std::to_string(G2) + " " + quoted(KAVROAVI2_PATH) +
                                              " -u AB -s 32x24 -o shared/movie.avi");
        EXPECT_EQ(r.exit_code, 0);
        struct stat st {};
        ASSERT_EQ(stat(movie.c_str(), &st), 0);
        EXPECT_GT(st.st_size, 100);
        EXPECT_EQ(st.st_uid, USER);
        EXPECT_EQ(st.st_gid, c.group_after);
        EXPECT_EQ(st.st_mode & 07777, c.mode_after);
        EXPECT_EQ(hidden(folder), std::vector<std::string>{});
        std::filesystem::remove_all(folder);
    }
}
