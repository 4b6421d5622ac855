// The output file of a whole run: what is replaced and what it keeps (mode,
// links, owner, ACL), writes that fail, two runs at once. The output's odder
// edges are in output_edges_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace kt;  // the run helpers: messages, folders, what a run leaves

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
