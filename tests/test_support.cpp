/*
 * Gives the tests scratch folders, byte builders for RIFF files, child processes and a view of
 * other processes through /proc. Programs run in one of two ways: spawn_and_read collects the
 * output and waits for the end, while start_program_in returns a pid at once and leaves the
 * reaping to the caller, for which wait_for serves. stop_mid_write takes such a pid from a
 * callback, watches the child's open files and returns it stopped. The code relies on Linux, for
 * /proc and for files without a name.
 */
#include "test_support.h"

#include "contract.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace kt {

// mkdtemp creates the folder and writes its final name over the X's, so the template must be a
// writable string and is kept only after the call.
ScratchDir::ScratchDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "kavro-test-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = templ;
}

ScratchDir::~ScratchDir()
{
    // With an error_code, a failed removal is passed over; the other overload would throw out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void ScratchDir::provide_font() const { copy_file(KAVRO_TEST_FONT, *this / "msmincho.ttc"); }

void ScratchDir::provide_clips() const
{
    for (const ClipInput& clip : CLIP_INPUTS)
        copy_file(std::string(KAVRO_DATA_DIR) + "/" + clip.name, *this / clip.name);
}

namespace {

// Captures standard output only; errors go where the test's own go. argv_strings[0] must be a
// path, as posix_spawn does not search PATH. An empty dir keeps the current folder. If the pipe or
// the spawn fails, the result comes back as constructed.
RunResult spawn_and_read(const std::string& dir, const std::vector<std::string>& argv_strings,
                         const std::vector<std::string>& env_strings = {})
{
    RunResult result;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order in the child: the pipe must become descriptor 1 before its
    // original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // These pointers lead into the caller's strings, which outlive the spawn. Both arrays must end
    // in a null pointer.
    std::vector<char*> argv;
    for (const auto& s : argv_strings)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    // Ours first: the first of two equal names wins.
    std::vector<char*> env;
    for (const auto& s : env_strings)
        env.push_back(const_cast<char*>(s.c_str()));
    for (char** e = environ; *e != nullptr; ++e)
        env.push_back(*e);
    env.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before reading, or read would never report the
    // end of the output.
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t got;
    // Read to the end before waiting: a child with more output than the pipe holds would block,
    // and waitpid with it. The end comes only when every process holding the write end has closed
    // it, background children included.
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is told as shells do it: SIGKILL, 9, gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace

RunResult run_renderer_in(const std::string& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{KAVROAVI2_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn_and_read(dir, argv);
}

RunResult run_program_in(const std::string& dir, const std::vector<std::string>& argv,
                         const std::vector<std::string>& env)
{
    return spawn_and_read(dir, argv, env);
}

RunResult run_shell(const std::string& command)
{
    return spawn_and_read("", {"/bin/sh", "-c", command});
}

// A nonzero exit is recorded as a test failure, yet the output is still returned and the test goes
// on.
std::string shell_out(const std::string& command)
{
    const RunResult r = run_shell(command);
    EXPECT_EQ(r.exit_code, 0) << command;
    return r.out;
}

std::vector<unsigned char> read_file(const std::string& path)
{
    // In blocks: a byte at a time, a large movie takes most of a minute under
    // the sanitizers. Files of /proc say they are empty, so no size is asked.
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes;
    char block[1 << 16];
    // The last, short block sets the fail state but still has a count, hence the second condition.
    // 70000 bytes come as 65536 and 4464; the next read counts 0 and ends the loop. A file that
    // cannot be opened gives an empty vector.
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.insert(bytes.end(), block, block + in.gcount());
    return bytes;
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Replaces an existing target; a failed copy throws.
void copy_file(const std::string& from, const std::string& to)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::uint32_t u32_at(const std::vector<unsigned char>& b, std::size_t at)
{
    // Little-endian: 0x11 0x2B 0 0 is 11025. at() throws when fewer than four bytes are left, and
    // the top byte is made unsigned before the shift because 0x80 << 24 does not fit an int.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

// Here the range is not checked: at + n must lie within b.
std::string text_at(const std::vector<unsigned char>& b, std::size_t at, std::size_t n)
{
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Lowest byte first: 1001, or 0x3E9, becomes E9 03 00 00.
Bytes u32(std::uint32_t v)
{
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The size counts the 4 bytes of the form and the chunks, but not the 8 bytes of "RIFF" and the
// size itself: 24 bytes of chunks give 28.
Bytes riff(const std::string& form, const Bytes& chunks)
{
    return cat({text("RIFF"), u32(static_cast<std::uint32_t>(chunks.size() + 4)), text(form), chunks});
}

// The size is that of the data alone. No pad byte follows odd data, so a caller who wants one adds
// it.
Bytes chunk(const std::string& id, const Bytes& data)
{
    return cat({text(id), u32(static_cast<std::uint32_t>(data.size())), data});
}

// Returns without waiting, with -1 when the spawn fails. The child's standard output is discarded,
// and its errors too if quiet_errors is set. It starts with the signals in ignored ignored, the
// others at their default and none blocked, whatever the test runner had set.
pid_t start_program_in(const std::string& dir, const std::vector<std::string>& args, const std::vector<int>& ignored,
                       bool quiet_errors)
{
    std::vector<std::string> strings = args;
    std::vector<char*> argv;
    for (auto& a : strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet_errors)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    // Every signal except the ignored ones is reset; one left in this set would lose its SIG_IGN
    // on the way to the child.
    sigfillset(&defaults);
    for (int sig : ignored)
        sigdelset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // An ignored signal stays ignored across exec.
    std::vector<struct sigaction> kept(ignored.size());
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // Spawn attributes can reset a signal but not ignore it, so this process ignores it for the
    // length of the spawn and the child inherits that. The setting is process-wide, which is why
    // the old actions are put back right after.
    for (std::size_t i = 0; i < ignored.size(); ++i)
        sigaction(ignored[i], &ignore, &kept[i]);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0)
        pid = -1;
    for (std::size_t i = 0; i < ignored.size(); ++i)
        sigaction(ignored[i], &kept[i], nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

// Returns the raw status, to be taken apart with WIFEXITED and its kin, not an exit code. A wait
// broken off by a signal handler is resumed.
int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Fills dir according to the flags. Order matters where two flags write the same name:
// GARBAGE_FONT replaces the font of WITH_FONT. create_symlink throws if the name is taken, so
// SHORT_DANGLING cannot go with BROKEN_SHORT.
void prepare(const ScratchDir& dir, unsigned folder)
{
    if (folder & WITH_FONT)
        copy_file(KAVRO_TEST_FONT, dir / "msmincho.ttc");
    if (folder & GARBAGE_FONT)
        write_file(dir / "msmincho.ttc", Bytes(5000, 'x'));
    const std::string data = KAVRO_DATA_DIR;
    // Each clip of the table by its flag, in the table's order.
    constexpr unsigned clip_flags[] = {WITH_SHORT_CLIP, WITH_LONG_CLIP};
    static_assert(std::size(clip_flags) == std::size(CLIP_INPUTS), "a flag for each clip");
    for (std::size_t i = 0; i < std::size(CLIP_INPUTS); ++i)
        if (folder & clip_flags[i])
            copy_file(data + "/" + CLIP_INPUTS[i].name, dir / CLIP_INPUTS[i].name);
    if (folder & BROKEN_SHORT) {
        Bytes b = read_file(data + "/" + SHORT_CLIP_NAME);
        b[36] = 'D';  // "data" becomes "Data"
        write_file(dir / SHORT_CLIP_NAME, b);
    }
    if (folder & LONG_IS_FOLDER)
        std::filesystem::create_directory(dir / LONG_CLIP_NAME);
    // The name exists, but opening it fails, as nothing here creates gone.wav.
    if (folder & SHORT_DANGLING)
        std::filesystem::create_symlink("gone.wav", dir / SHORT_CLIP_NAME);
    if (folder & TINY_LONG) {
        Bytes b = read_file(data + "/" + LONG_CLIP_NAME);
        // Keeps the 44-byte header and 100 bytes of sound. The header is not adjusted, so it still
        // announces the full size.
        b.resize(44 + 100);
        write_file(dir / LONG_CLIP_NAME, b);
    }
}

// Lays out an install tree, bin beside share/kavro, and returns the path of the program in it. The
// program is copied without leave to overwrite, so a second call on the same prefix throws.
std::string install_renderer(const ScratchDir& prefix, bool with_clips)
{
    std::filesystem::create_directories(prefix / "bin");
    const std::string program = prefix / "bin/kavroavi2";
    std::filesystem::copy_file(KAVROAVI2_PATH, program);
    if (with_clips) {
        std::filesystem::create_directories(prefix / "share/kavro");
        for (const ClipInput& clip : CLIP_INPUTS)
            copy_file(std::string(KAVRO_DATA_DIR) + "/" + clip.name, prefix / "share/kavro" + "/" + clip.name);
    }
    return program;
}

// The result is an entry for the env of run_program_in, where it comes before an inherited
// FONTCONFIG_FILE. The configuration names no font folder, so fontconfig finds no fonts.
std::string no_system_fonts(const ScratchDir& prefix)
{
    write_file(prefix / "no-fonts.conf", text("<fontconfig></fontconfig>\n"));
    return "FONTCONFIG_FILE=" + (prefix / "no-fonts.conf");
}

std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Opens at the end to learn the size, then reads in one go. That does not suit files of /proc,
// which report size 0; read_file is for those. A file that cannot be opened gives no bytes.
Bytes read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

Bytes make_earlier_movie(const ScratchDir& dir, const std::string& name)
{
    EXPECT_EQ(run_renderer_in(dir.path(), {"-u", "OLD", "-s", "160x120", "-o", name}).exit_code, 0);
    const Bytes movie = read_whole(dir / name);
    // For this size the sum is 4104 + 33 * 23658 = 784818 bytes.
    EXPECT_EQ(movie.size(), 4104u + 33 * (4458 + 160 * 120));
    return movie;
}

// The iterator itself leaves out "." and "..", so only real entries are returned, in no particular
// order.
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

// For the shell; s must not contain a single quote.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

pid_t start_renderer_in(const std::string& dir, const std::vector<std::string>& args, const std::vector<int>& ignored)
{
    std::vector<std::string> argv{KAVROAVI2_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return start_program_in(dir, argv, ignored);
}

// WNOWAIT leaves an ended child to be reaped later, so its status is not lost. With WNOHANG and
// nothing to report, waitid returns 0 and si_pid stays 0. A stopped child counts as running, since
// only WEXITED is asked for.
bool still_running(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// False when the process is gone, for then the file reads empty and has no parentheses; state is
// left untouched.
bool process_state(pid_t pid, ProcessState& state)
{
    const Bytes stat = read_file("/proc/" + std::to_string(pid) + "/stat");  // sized 0: read to its end
    const std::string line(stat.begin(), stat.end());
    // The name stands in parentheses and may hold any byte, ')' included.
    const std::size_t open = line.find('(');
    // Searching from the right copes with such names: "12 (a) b) S 1" gives the name "a) b", state
    // S and parent 1.
    const std::size_t close = line.rfind(')');
    int parent = 0;
    char st = 0;
    if (open == std::string::npos || close == std::string::npos || close < open ||
        std::sscanf(line.c_str() + close + 1, " %c %d", &st, &parent) != 2)
        return false;
    state.name = line.substr(open + 1, close - open - 1);
    state.state = st;
    state.parent = parent;
    return true;
}

namespace {

// The children of parent's threads, as the kernel lists them: a few reads,
// where a walk of /proc reads every process's (slow on a busy machine).
bool children_of(pid_t parent, std::vector<pid_t>& children)
{
    const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return false;
    bool listed = false;
    for (dirent* e; (e = readdir(dir)) != nullptr;) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + e->d_name + "/children");
        // One list that opens is enough. False tells the caller to walk /proc instead, while true
        // with no children means there are none.
        listed = listed || in.is_open();
        for (long pid; in >> pid;)
            children.push_back(static_cast<pid_t>(pid));
    }
    closedir(dir);
    return listed;
}

}  // namespace

// A parent of 0 means any parent. Zombies are left out, and a process that ends between being
// listed and being read is skipped because process_state fails.
std::vector<pid_t> live_processes_named(const std::string& name, pid_t parent)
{
    std::vector<pid_t> found;
    std::vector<pid_t> children;
    if (parent != 0 && children_of(parent, children)) {
        for (const pid_t pid : children) {
            ProcessState state;
            if (process_state(pid, state) && state.name == name && state.state != 'Z')
                found.push_back(pid);
        }
        return found;
    }
    DIR* proc = opendir("/proc");
    for (dirent* e; proc != nullptr && (e = readdir(proc)) != nullptr;) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        ProcessState state;
        // Only entries that are numbers to their last character are processes; "self" gives 0 and
        // is passed over.
        if (pid > 0 && *end == 0 && process_state(static_cast<pid_t>(pid), state) && state.name == name &&
            state.state != 'Z' && (parent == 0 || state.parent == parent))
            found.push_back(static_cast<pid_t>(pid));
    }
    if (proc != nullptr)
        closedir(proc);
    return found;
}

bool ends_soon(pid_t pid)
{
    // 12000 waits of 5 ms make at least a minute. A zombie counts as ended, so the process need
    // not be reaped, nor be a child of the test.
    for (int tries = 0; tries < 12000; ++tries) {
        ProcessState state;
        if (!process_state(pid, state) || state.state == 'Z')
            return true;
        usleep(5000);
    }
    return false;
}

// True once the child has really stopped, which kill alone does not wait for; WUNTRACED makes
// waitpid report it. On false after the child ended, waitpid has already reaped it, so it must not
// be waited for again.
bool stop_child(pid_t pid, int& status)
{
    kill(pid, SIGSTOP);
    for (;;) {
        const pid_t got = waitpid(pid, &status, WUNTRACED);
        if (got == pid)
            return WIFSTOPPED(status);
        if (errno != EINTR)
            return false;
    }
}

namespace {

// The largest file pid holds open in folder without a name of its own; -1
// when there is none (or pid has ended: its descriptors then read empty).
long long unnamed_file_held(const std::string& folder, pid_t pid)
{
    long long largest = -1;
    DIR* fds = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    for (dirent* e; fds != nullptr && (e = readdir(fds)) != nullptr;) {
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + e->d_name;
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(link, ec).string();
        struct stat st {};
        // Linux shows a file made with O_TMPFILE as folder/#number, and the second test takes in
        // dot names as well. folder must be spelled as the kernel shows it, absolute and without
        // symbolic links. stat follows the link to the open file, so it works without a name in
        // the folder.
        if (!ec && (target.rfind(folder + "/#", 0) == 0 || target.rfind(folder + "/.", 0) == 0) &&
            stat(link.c_str(), &st) == 0)
            largest = std::max(largest, static_cast<long long>(st.st_size));
    }
    if (fds != nullptr)
        closedir(fds);
    return largest;
}

// Whether pid has signals blocked: the renderer holds them only while it
// settles the movie's names, when it is no longer writing.
bool signals_held(pid_t pid)
{
    const Bytes status = read_file("/proc/" + std::to_string(pid) + "/status");
    const std::string text(status.begin(), status.end());
    const std::size_t at = text.find("\nSigBlk:");
    // The mask is hexadecimal and starts 8 characters on, the length of "\nSigBlk:". Any bit set
    // counts as held.
    return at != std::string::npos && std::strtoull(text.c_str() + at + 8, nullptr, 16) != 0;
}

}  // namespace

// Returns a child stopped while its unnamed file is larger than bytes; the caller has to continue
// or kill it, and reap it. A run may finish before it is caught, so up to 50 are tried, with again
// called after each miss to restore the folder. -1 means that start failed or every try missed.
pid_t stop_mid_write(const std::string& folder, const std::function<pid_t()>& start, std::uintmax_t bytes,
                     const std::function<void()>& again)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const pid_t pid = start();
        if (pid <= 0)
            return -1;
        while (still_running(pid) && unnamed_file_held(folder, pid) <= static_cast<long long>(bytes))
            usleep(1000);
        int status = 0;
        if (stop_child(pid, status)) {
            // Stopped before it named the movie: still writing. An unnamed
            // file keeps its anonymous name in /proc after it is linked, so
            // a run settling the names is taken as ended.
            if (unnamed_file_held(folder, pid) > static_cast<long long>(bytes) && !signals_held(pid))
                return pid;
            // Caught too late: this run is let go and reaped before the next begins. If stop_child
            // returned false, the child has already been reaped.
            kill(pid, SIGCONT);
            wait_for(pid);
        }
        if (again)
            again();
    }
    return -1;
}

FileState state_of(const std::string& path)
{
    FileState s;
    struct stat st {};
    // lstat describes a symbolic link itself, not its target. Contents are read for regular files
    // only, as a folder has none and a pipe could block.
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
    // A checksum keeps a failure message short where the bytes would flood it. It depends on
    // order: 1, 2 gives 33 and 2, 1 gives 63. Overflow merely wraps, the type being unsigned.
    unsigned long sum = 0;
    for (unsigned char b : s.bytes)
        sum = sum * 31 + b;
    *os << (s.exists ? "" : "missing ") << "mode " << std::oct << s.mode << std::dec << " owner " << s.owner << ", "
        << s.bytes.size() << " bytes, checksum " << sum;
}

Bytes u16(std::uint16_t v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; }

}  // namespace kt
