#include "output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The signals that end a run a user gave up on (Ctrl-C, kill, a closed
// terminal): each leaves no temporary file behind.
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// For the handler, which may only unlink a name prepared in advance. Paths are
// at most 1023 bytes, the temporary name adds a few.
char g_temp[1024 + 64];
volatile std::sig_atomic_t g_temp_set = 0;

extern "C" void remove_temp_and_die(int sig)
{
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

// A new file ".NAME.XXXXXX" beside path, created with the mode any new file
// gets (0666 less the umask); the name is recorded for the signal handler.
int create_temp_beside(const std::string& path, std::string& temp)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // The name stays within the 255 bytes a folder entry may have.
    const std::string name = path.substr(folder.size(), 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder + "." + name + "." + random_letters(6);
        if (temp.size() >= sizeof g_temp)
            return -1;
        SignalsHeld held;
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
    // Through a link the movie replaces the file it points to; the link stays.
    struct stat st {};
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> target(realpath(path, nullptr), &std::free);
        if (target != nullptr)
            out.path = target.get();
    }

    const bool exists = stat(out.path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: nothing of it could be kept, so it is written as
        // it is (a folder fails here).
        out.fd = open(out.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return out.fd >= 0;
    }
    if (!exists && errno != ENOENT)
        return false;

    install_cleanup_handlers();
    out.fd = create_temp_beside(out.path, out.temp);
    if (out.fd < 0) {
        out.temp.clear();
        return false;
    }
    if (exists) {
        // The replacement keeps the owner (where we may) and the mode.
        if (st.st_uid != geteuid() || st.st_gid != getegid())
            (void)!fchown(out.fd, st.st_uid, st.st_gid);
        if (fchmod(out.fd, st.st_mode & 07777) != 0) {
            discard_output(out);
            return false;
        }
    }
    return true;
}

bool commit_output(MovieOutput& out)
{
    // No fsync before the rename: it would make a run half again as long
    // (see the README), and ext4 already writes a file's data before a rename
    // over an existing name commits.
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

bool is_one_of(const char* path, const std::vector<std::string>& inputs)
{
    struct stat out {};
    if (stat(path, &out) != 0)
        return false;
    for (const std::string& input : inputs) {
        struct stat in {};
        if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return true;
    }
    return false;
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
