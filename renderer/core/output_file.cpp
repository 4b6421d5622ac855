#include "output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "sound_clip.h"

namespace {

// The signals that end a run a user gave up on (Ctrl-C, kill, a closed
// terminal, a quit key, a CPU limit): each leaves no temporary file behind.
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU};

// For the handler, which may only unlink a name prepared in advance. Paths are
// at most 1023 bytes, the temporary name adds a few.
char g_temp[1024 + 64];
volatile std::sig_atomic_t g_temp_set = 0;

extern "C" void remove_temp_and_die(int sig)
{
    const pid_t child = clip_converter_running();
    if (child > 0)
        kill(child, SIGKILL);
    if (g_temp_set)
        unlink(g_temp);
    // SA_RESETHAND put back the default action: the signal ends the process
    // now or as the handler returns.
    raise(sig);
}

// Signals stay blocked while the temporary name and the file it names change
// together, so the handler never sees one without the other.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : CLEANUP_SIGNALS)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &m_old);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &m_old, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_old;
};

}  // namespace

void install_cleanup_handlers()
{
    for (int sig : CLEANUP_SIGNALS) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN)
            continue;  // nohup and background jobs keep running as asked
        struct sigaction act {};
        act.sa_handler = remove_temp_and_die;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESETHAND;
        sigaction(sig, &act, nullptr);
    }
}

namespace {

void forget_temp()
{
    g_temp_set = 0;
    g_temp[0] = '\0';
}

std::string random_letters(int n)
{
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[16] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Without the kernel's random bytes, O_EXCL still keeps names apart.
        static unsigned counter = 0;
        const unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u;
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(seed >> (i % 4 * 8)) ^ static_cast<unsigned char>(i * 37);
    }
    std::string s;
    for (int i = 0; i < n; ++i)
        s += LETTERS[bytes[i] % (sizeof LETTERS - 1)];
    return s;
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A new name ".NAME.XXXXXX" beside path, taken by make(name), which gives a
// descriptor (or 0 when it made no descriptor) or -1 with errno; the name is
// recorded for the signal handler.
template <typename Make>
int take_temp_name_beside(const std::string& path, std::string& temp, Make make)
{
    const std::string folder = folder_of(path);
    // The name stays within the 255 bytes a folder entry may have.
    const std::string name = path.substr(folder.size(), 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder + "." + name + "." + random_letters(6);
        if (temp.size() >= sizeof g_temp)
            return -1;
        SignalsHeld held;
        const int fd = make(temp.c_str());
        if (fd >= 0) {
            std::memcpy(g_temp, temp.c_str(), temp.size() + 1);
            g_temp_set = 1;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// A new named file beside path, with the mode any new file gets (0666 less
// the umask).
int create_temp_beside(const std::string& path, std::string& temp)
{
    return take_temp_name_beside(
        path, temp, [](const char* name) { return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
}

// An unnamed file in path's folder, as create_temp_beside's; -1 where the
// filesystem has none.
int create_unnamed_beside(const std::string& path)
{
    const std::string folder = folder_of(path);
    return open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Gives the unnamed file fd a temporary name beside path.
bool name_unnamed(int fd, const std::string& path, std::string& temp)
{
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return take_temp_name_beside(path, temp, [&](const char* name) {
               if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0)
                   return 0;
               if (errno == EEXIST)
                   return -1;
               // Without /proc, where the process may.
               return linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0 ? 0 : -1;
           }) == 0;
}

// Where a link leads, followed link by link: the name to create when its
// target does not exist. Empty when the chain does not end (ELOOP).
std::string follow_links(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = readlink(path.c_str(), target.data(), PATH_MAX);
        if (n <= 0)
            return "";
        const std::string to(target.data(), static_cast<std::size_t>(n));
        path = to[0] == '/' ? to : folder_of(path) + to;
    }
    return "";
}

// What ">" and cp would refuse: a file the user may not open for writing, or,
// in a sticky folder, another user's file in another user's folder (the
// rename over it would fail once the movie is written).
bool may_replace(const std::string& path, const struct stat& st)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    const std::string folder = folder_of(path);
    struct stat dir {};
    if (stat(folder.empty() ? "." : folder.c_str(), &dir) != 0)
        return false;
    const uid_t me = geteuid();
    return !(dir.st_mode & S_ISVTX) || me == 0 || st.st_uid == me || dir.st_uid == me;
}

// The replacement keeps the earlier file's owner, extended attributes (its
// ACL among them) and mode, each where the user may set it.
bool copy_attributes(const std::string& path, const struct stat& st, int fd)
{
    if (st.st_uid != geteuid() || st.st_gid != getegid())
        (void)!fchown(fd, st.st_uid, st.st_gid);
    std::vector<char> names(4096), value(4096);
    ssize_t listed = listxattr(path.c_str(), names.data(), names.size());
    if (listed < 0 && errno == ERANGE) {
        const ssize_t need = listxattr(path.c_str(), nullptr, 0);
        names.resize(need > 0 ? static_cast<std::size_t>(need) : 0);
        listed = need > 0 ? listxattr(path.c_str(), names.data(), names.size()) : need;
    }
    for (ssize_t at = 0; listed > 0 && at < listed;) {
        const char* name = names.data() + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        ssize_t got = getxattr(path.c_str(), name, value.data(), value.size());
        if (got < 0 && errno == ERANGE) {
            const ssize_t need = getxattr(path.c_str(), name, nullptr, 0);
            value.resize(need > 0 ? static_cast<std::size_t>(need) : 0);
            got = need > 0 ? getxattr(path.c_str(), name, value.data(), value.size()) : need;
        }
        if (got >= 0)
            (void)fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0);  // EPERM, ENOTSUP: as cp -p
    }
    // After the ACL: the mode's group bits are its mask.
    return fchmod(fd, st.st_mode & 07777) == 0;
}

void remove_temp(MovieOutput& out)
{
    SignalsHeld held;
    unlink(out.temp.c_str());
    forget_temp();
    out.temp.clear();
}

}  // namespace

bool open_output(MovieOutput& out, const char* path)
{
    out = MovieOutput{};
    if (path[0] == '\0')
        return false;
    out.path = path;
    struct stat st {};
    const bool exists = stat(path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: nothing of it could be kept, so it is written as
        // it is (a folder fails here). A FIFO nobody reads fails at once.
        out.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
        if (out.fd < 0)
            return false;
        const int flags = fcntl(out.fd, F_GETFL);
        if (flags == -1 || fcntl(out.fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
            discard_output(out);
            return false;
        }
        return true;
    }
    if (!exists && errno != ENOENT)
        return false;
    // Through a link the movie replaces the file it points to, or creates it
    // there; the link stays.
    if (exists) {
        const std::unique_ptr<char, decltype(&std::free)> target(realpath(path, nullptr), &std::free);
        if (target == nullptr)
            return false;
        out.path = target.get();
        if (!may_replace(out.path, st))
            return false;
    } else {
        out.path = follow_links(path);
        if (out.path.empty())
            return false;
    }

    out.fd = create_unnamed_beside(out.path);
    out.unnamed = out.fd >= 0;
    if (!out.unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return false;  // no folder, or none the user may write
    if (!out.unnamed)
        out.fd = create_temp_beside(out.path, out.temp);
    if (out.fd < 0) {
        out.temp.clear();
        return false;
    }
    if (exists && !copy_attributes(out.path, st, out.fd)) {
        discard_output(out);
        return false;
    }
    return true;
}

bool commit_output(MovieOutput& out)
{
    // No fsync before the rename: waiting for the disk would be much of a
    // run, and ext4 already writes a file's data before a rename over an
    // existing name commits.
    if (out.unnamed) {
        // The file gets a name beside the output only now, whole; the rename
        // below moves it over the output as a named one's would be.
        if (!name_unnamed(out.fd, out.path, out.temp)) {
            out.temp.clear();
            discard_output(out);
            return false;
        }
        out.unnamed = false;
    }
    bool ok = close(out.fd) == 0;
    out.fd = -1;
    if (out.temp.empty())
        return ok;
    if (ok) {
        SignalsHeld held;
        ok = rename(out.temp.c_str(), out.path.c_str()) == 0;
        if (ok) {
            forget_temp();
            out.temp.clear();
            return true;
        }
    }
    remove_temp(out);
    return false;
}

void discard_output(MovieOutput& out)
{
    if (out.fd >= 0)
        close(out.fd);
    out.fd = -1;
    if (!out.temp.empty())
        remove_temp(out);
}

bool open_standard_output(MovieOutput& out)
{
    out = MovieOutput{};
    // A copy, so that closing the movie leaves descriptor 1 to the process.
    out.fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    return out.fd >= 0;
}

bool is_one_of(const char* path, const std::vector<FileId>& inputs)
{
    FileId out;
    if (!file_id(path, out))
        return false;
    for (const FileId& input : inputs)
        if (input == out)
            return true;
    return false;
}

bool file_id(const char* path, FileId& id)
{
    struct stat st {};
    if (stat(path, &st) != 0)
        return false;
    id = FileId::of(st);
    return true;
}

bool is_regular_file(const char* path)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}
