#include "output_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fd.h"
#include "child.h"

namespace {

// Every signal whose default action ends the process, but SIGKILL and SIGSTOP
// that no handler can see. SIGPIPE and SIGXFSZ are ignored by the run, which
// then fails the write instead.
constexpr int CLEANUP_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                   SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                   SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};

// For the handler, which may only unlink a name prepared in advance, by the
// folder's descriptor: a folder renamed meanwhile still loses the file. A
// temporary name is short (see take_temp_name).
char g_temp[256];
volatile std::sig_atomic_t g_temp_folder = -1;

extern "C" void remove_temp_and_die(int sig)
{
    kill_children();
    if (g_temp_folder >= 0)
        unlinkat(g_temp_folder, g_temp, 0);
    // SA_RESETHAND put back the default action: the signal ends the process
    // now or as the handler returns.
    raise(sig);
}

sigset_t cleanup_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : CLEANUP_SIGNALS)
        sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&set, sig);
    return set;
}

// Signals stay blocked while the temporary name and the file it names change
// together, so the handler never sees one without the other, and while a
// name is given and taken back, so that only SIGKILL can come between.
class SignalsHeld {
public:
    SignalsHeld()
    {
        const sigset_t set = cleanup_signal_set();
        sigprocmask(SIG_BLOCK, &set, &m_old);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &m_old, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_old;
};

void install_handler(int sig)
{
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
        return;  // nohup and background jobs keep running as asked
    struct sigaction act {};
    act.sa_handler = remove_temp_and_die;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESETHAND;
    sigaction(sig, &act, nullptr);
}

}  // namespace

void install_cleanup_handlers()
{
    for (int sig : CLEANUP_SIGNALS)
        install_handler(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        install_handler(sig);
}

namespace {

void forget_temp()
{
    g_temp_folder = -1;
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

// A new name ".NAME.XXXXXX" in out's folder, taken by make(name), which gives
// a descriptor (or 0 when it made no descriptor) or -1 with errno; the name
// is recorded for the signal handler. Signals stay held by the caller.
template <typename Make>
int take_temp_name(MovieOutput& out, Make make)
{
    // The name stays within the 255 bytes a folder entry may have.
    const std::string name = out.name.substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        out.temp = "." + name + "." + random_letters(6);
        const int fd = make(out.temp.c_str());
        if (fd >= 0) {
            std::memcpy(g_temp, out.temp.c_str(), out.temp.size() + 1);
            g_temp_folder = out.folder;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    out.temp.clear();
    return -1;
}

// Gives the unnamed file fd the name in folder; false with errno.
bool link_unnamed(int fd, int folder, const char* name)
{
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, proc.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    // Without /proc, where the process may.
    return linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0;
}

// path split at its last slash: the folder ("." when none) and the name.
void split_path(const std::string& path, std::string& folder, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder and name path ends up at: a link is followed, link by link,
// each relative to the folder it lies in, so that no real path is ever
// spelled out whatever its length. The kernel's open has already judged
// whether these links may be followed.
bool find_folder_and_name(const char* path, Fd& folder, std::string& name)
{
    std::string folder_path;
    split_path(path, folder_path, name);
    folder.reset(openat(AT_FDCWD, folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int hops = 0; folder.fd >= 0 && hops < 40; ++hops) {
        if (name.empty() || name == "." || name == "..")
            return false;  // a folder
        struct stat st {};
        if (fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(st.st_mode))
            return true;
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
        const ssize_t n = readlinkat(folder.fd, name.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            return false;  // changed under us
        const std::string to(target.data(), static_cast<std::size_t>(n));
        split_path(to, folder_path, name);
        if (to.find('/') != std::string::npos)
            folder.reset(openat(to[0] == '/' ? AT_FDCWD : folder.fd, folder_path.c_str(),
                                O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return false;  // no folder, or a chain of links that does not end
}

// Whether the movie can be named in folder and the earlier file, if any,
// replaced: what would fail once the movie is written is refused now. The
// folder must be writable and searchable, neither append-only nor immutable,
// and in a sticky folder the earlier file must be the user's (or the folder).
bool may_name_in(int folder, const struct stat* earlier)
{
    struct stat dir {};
    if (fstat(folder, &dir) != 0 || !S_ISDIR(dir.st_mode))
        return false;
    if (faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    constexpr unsigned long REFUSING = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    struct statx sx {};
    if (statx(folder, "", AT_EMPTY_PATH, 0, &sx) == 0 && (sx.stx_attributes_mask & REFUSING) == REFUSING) {
        if (sx.stx_attributes & REFUSING)
            return false;
    } else {
        // Filesystems that do not report them through statx may through ioctl,
        // which needs the folder opened for reading.
        const Fd readable(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int flags = 0;
        if (readable.fd >= 0 && ioctl(readable.fd, FS_IOC_GETFLAGS, &flags) == 0 &&
            (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)))
            return false;
    }
    const uid_t me = geteuid();
    return earlier == nullptr || !(dir.st_mode & S_ISVTX) || me == 0 || earlier->st_uid == me || dir.st_uid == me;
}

// The replacement keeps the earlier file's owner, group, extended attributes
// (its ACL among them) and mode, each where the user may set it: the group
// where the user is a member, so a setgid folder's group does not take over,
// and then its set-group-ID bit too.
bool copy_attributes(int earlier, const struct stat& st, int fd, unsigned& mode)
{
    struct stat now {};
    if (fstat(fd, &now) != 0)
        return false;
    if (now.st_gid != st.st_gid && fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0)
        now.st_gid = st.st_gid;
    if (now.st_uid != st.st_uid)
        (void)!fchown(fd, st.st_uid, static_cast<gid_t>(-1));
    std::vector<char> names(4096), value(4096);
    ssize_t listed = flistxattr(earlier, names.data(), names.size());
    if (listed < 0 && errno == ERANGE) {
        const ssize_t need = flistxattr(earlier, nullptr, 0);
        names.resize(need > 0 ? static_cast<std::size_t>(need) : 0);
        listed = need > 0 ? flistxattr(earlier, names.data(), names.size()) : need;
    }
    for (ssize_t at = 0; listed > 0 && at < listed;) {
        const char* name = names.data() + at;
        at += static_cast<ssize_t>(strnlen(name, static_cast<std::size_t>(listed - at))) + 1;
        ssize_t got = fgetxattr(earlier, name, value.data(), value.size());
        if (got < 0 && errno == ERANGE) {
            const ssize_t need = fgetxattr(earlier, name, nullptr, 0);
            value.resize(need > 0 ? static_cast<std::size_t>(need) : 0);
            got = need > 0 ? fgetxattr(earlier, name, value.data(), value.size()) : need;
        }
        if (got >= 0)
            (void)fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0);  // EPERM, ENOTSUP: as cp -p
    }
    // After the ACL: the mode's group bits are its mask. After the group: a
    // set-group-ID bit stays only on a group of the user's.
    // A set-group-ID bit is the earlier group's, not the folder's.
    const mode_t setgid = now.st_gid == st.st_gid ? 0 : S_ISGID;
    mode = st.st_mode & 07777 & ~setgid;
    return fchmod(fd, mode) == 0;
}

void remove_temp(MovieOutput& out)
{
    SignalsHeld held;
    // Only the file written: a name swapped meanwhile is someone else's.
    struct stat st {};
    if (fstatat(out.folder, out.temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && FileId::of(st) == out.written)
        unlinkat(out.folder, out.temp.c_str(), 0);
    forget_temp();
    out.temp.clear();
}

void close_folder(MovieOutput& out)
{
    if (out.folder >= 0)
        close(out.folder);
    out.folder = -1;
}

bool is_input(int fd, const std::vector<FileId>& inputs)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return true;  // unknown is not safe
    for (const FileId& input : inputs)
        if (input == FileId::of(st))
            return true;
    return false;
}

// A device or pipe, written as it is and blocking: a non-blocking one that
// is standard output is waited for by the writer.
bool use_as_it_is(MovieOutput& out, int fd)
{
    out.fd = fd;
    const int flags = fcntl(fd, F_GETFL);
    return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1;
}

enum class Opened { yes, no, raced };

Opened open_output_once(MovieOutput& out, const char* path, const std::vector<FileId>& inputs)
{
    out = MovieOutput{};
    // One open of the name, as ">" makes, but nothing truncated: whatever it
    // gives is judged by its descriptor, so a name swapped meanwhile can at
    // worst be refused. Not blocking: a FIFO nobody reads fails at once.
    Fd earlier(open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (earlier.fd >= 0) {
        if (fstat(earlier.fd, &st) != 0 || is_input(earlier.fd, inputs))
            return Opened::no;
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe: nothing of it could be kept.
            const bool ok = use_as_it_is(out, earlier.fd);
            earlier.fd = -1;
            if (!ok)
                discard_output(out);
            return ok ? Opened::yes : Opened::no;
        }
        out.replaces = true;
    } else if (errno != ENOENT) {
        return Opened::no;  // not the user's to write, a protected link, a folder...
    }

    // Through a link the movie replaces the file it points to, or creates it
    // there; the link stays. The name found must be the file just opened.
    Fd folder;
    if (!find_folder_and_name(path, folder, out.name))
        return Opened::no;
    struct stat there {};
    const bool found = fstatat(folder.fd, out.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (found != out.replaces || (found && !(FileId::of(there) == FileId::of(st))))
        return Opened::raced;
    if (!may_name_in(folder.fd, out.replaces ? &st : nullptr))
        return Opened::no;
    out.folder = folder.fd;
    folder.fd = -1;

    out.fd = openat(out.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    out.unnamed = out.fd >= 0;
    if (!out.unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        discard_output(out);
        return Opened::no;
    }
    if (!out.unnamed) {
        SignalsHeld held;
        out.fd = take_temp_name(out, [&](const char* name) {
            return openat(out.folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        });
    }
    struct stat written {};
    if (out.fd >= 0 && fstat(out.fd, &written) == 0)
        out.written = FileId::of(written);
    if (out.fd < 0 || (out.replaces && !copy_attributes(earlier.fd, st, out.fd, out.mode))) {
        discard_output(out);
        return Opened::no;
    }
    return Opened::yes;
}

}  // namespace

bool open_output(MovieOutput& out, const char* path, const std::vector<FileId>& inputs)
{
    if (path[0] == '\0')
        return false;
    // Another run that names its movie between our open and our look at the
    // name is no reason to fail: ">" would simply have opened the newer file.
    // Only a name that keeps changing under us is refused.
    for (int attempt = 0; attempt < 8; ++attempt) {
        switch (open_output_once(out, path, inputs)) {
        case Opened::yes:
            return true;
        case Opened::no:
            return false;
        case Opened::raced:
            break;
        }
    }
    return false;
}

bool commit_output(MovieOutput& out)
{
    if (out.folder < 0) {  // a device or a pipe
        const bool ok = close(out.fd) == 0;
        out.fd = -1;
        return ok;
    }
    // Signals wait until the names are settled: from the temporary name's
    // link to its removal only SIGKILL can come between.
    // Writing took away a set-group-ID bit, as any write does.
    if (out.replaces && (out.mode & S_ISGID) && fchmod(out.fd, out.mode) != 0) {
        discard_output(out);
        return false;
    }
    SignalsHeld held;
    bool ok = true;
    if (out.unnamed) {
        // A new name is taken whole at once; a name taken meanwhile is
        // replaced as an earlier file would be.
        if (!out.replaces && link_unnamed(out.fd, out.folder, out.name.c_str())) {
            const bool closed = close(out.fd) == 0;
            out.fd = -1;
            if (!closed)
                unlinkat(out.folder, out.name.c_str(), 0);
            close_folder(out);
            return closed;
        }
        ok = take_temp_name(out, [&](const char* name) { return link_unnamed(out.fd, out.folder, name) ? 0 : -1; }) == 0;
        out.unnamed = false;
    }
    ok &= close(out.fd) == 0;
    out.fd = -1;
    if (ok) {
        // No fsync: waiting for the disk would be much of a run. Swapping
        // the names, rather than renaming over the earlier file, also keeps
        // ext4 from flushing the new movie and waiting for the old one's
        // pages at once; the earlier movie then goes with the temporary name.
        bool swapped = renameat2(out.folder, out.temp.c_str(), out.folder, out.name.c_str(), RENAME_EXCHANGE) == 0;
        if (swapped) {
            struct stat old {};
            if (fstatat(out.folder, out.temp.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(old.st_mode)) {
                // A folder put there meanwhile, which a rename would not
                // replace: back, and the movie is not kept.
                renameat2(out.folder, out.temp.c_str(), out.folder, out.name.c_str(), RENAME_EXCHANGE);
                swapped = false;
                ok = false;
            }
        }
        if (!swapped && ok)
            ok = renameat(out.folder, out.temp.c_str(), out.folder, out.name.c_str()) == 0;
        if (ok) {
            if (swapped)
                unlinkat(out.folder, out.temp.c_str(), 0);
            forget_temp();
            out.temp.clear();
        }
    }
    if (!out.temp.empty())
        remove_temp(out);
    close_folder(out);
    return ok;
}

void discard_output(MovieOutput& out)
{
    if (out.fd >= 0)
        close(out.fd);
    out.fd = -1;
    if (!out.temp.empty())
        remove_temp(out);
    close_folder(out);
}

bool open_standard_output(MovieOutput& out, int fd, const std::vector<FileId>& inputs)
{
    out = MovieOutput{};
    if (is_input(fd, inputs))
        return false;
    // A copy, so that closing the movie leaves the caller's descriptor to
    // the process. Its flags are the caller's too: a non-blocking one stays
    // so, and the writer waits for room.
    out.fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    return out.fd >= 0;
}
