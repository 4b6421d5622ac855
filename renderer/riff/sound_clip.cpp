#include "sound_clip.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "block.h"
#include "chunk.h"
#include "program_folder.h"

extern char** environ;

namespace {

volatile std::sig_atomic_t g_converter = 0;

// The "fmt " fields of the one format the movie stores.
bool is_movie_format(const std::uint8_t* fmt)
{
    return get_u16le(fmt) == 1            // format tag: PCM
           && get_u16le(fmt + 2) == 1     // channels
           && get_u32le(fmt + 4) == 11025 // samples per second
           && get_u16le(fmt + 12) == 2    // block align
           && get_u16le(fmt + 14) == 16;  // bits per sample
}

// The converter sits beside the renderer in the build tree, and in its own
// folder under libexec once installed.
std::string clip_program()
{
    const std::string folder = program_folder();
    const std::string beside = folder + "/" + CLIP_PROGRAM;
    if (access(beside.c_str(), X_OK) == 0)
        return beside;
    return folder + "/" KAVRO_LIBEXEC_FROM_BIN "/" + CLIP_PROGRAM;
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Starts program with argv, its standard output to out and mask as its
// signal mask. The child dies with the renderer: a converter left behind
// could run for ever on a hostile file.
pid_t start_converter(const std::string& program, char* const* argv, int out, const sigset_t& mask)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Only async-signal-safe calls from here: the renderer may have threads.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent || dup2(out, 1) != 1)
        _exit(127);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execve(program.c_str(), argv, environ);
    _exit(127);
}

long long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Runs kavroclip on the file and takes exactly byte_count bytes from it,
// within CLIP_CONVERSION_SECONDS.
SoundClip convert_clip(const char* file_name, std::size_t byte_count)
{
    const std::string program = clip_program();
    const std::string bytes = std::to_string(byte_count);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    Fd read_end{fds[0]}, write_end{fds[1]};
    SoundClip clip = new_block(byte_count);
    if (clip == nullptr)
        return nullptr;

    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(file_name), const_cast<char*>(bytes.c_str()),
                    nullptr};
    // The handlers see the child from its start.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    const pid_t pid = start_converter(program, argv, write_end.fd, old);
    if (pid > 0)
        g_converter = pid;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(write_end.fd);
    write_end.fd = -1;
    if (pid < 0)
        return nullptr;

    std::size_t got = 0;
    bool overflow = false, late = false;
    const long long deadline = now_ms() + CLIP_CONVERSION_SECONDS * 1000LL;
    for (;;) {
        pollfd p{read_end.fd, POLLIN, 0};
        const long long left = deadline - now_ms();
        const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            late = true;
            break;
        }
        std::uint8_t spill[4096];
        const bool room = got < byte_count;
        const ssize_t n = room ? read(read_end.fd, clip.get() + got, byte_count - got) : read(read_end.fd, spill, sizeof spill);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (room)
            got += static_cast<std::size_t>(n);
        else
            overflow = true;  // more than asked for: not the program we know
    }
    if (late)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_converter = 0;
    if (late || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != byte_count || overflow)
        return nullptr;
    return clip;
}

}  // namespace

SoundClip read_plain_clip(const char* file_name, std::size_t byte_count)
{
    File file(std::fopen(file_name, "rb"));
    if (file == nullptr)
        return nullptr;
    ChunkInfo riff{};
    riff.fccType = pack_fourcc('W', 'A', 'V', 'E');
    if (find_list(file.get(), riff, nullptr, FOURCC_RIFF) != 0)
        return nullptr;
    const long chunks_start = std::ftell(file.get());
    ChunkInfo fmt{};
    fmt.ckid = pack_fourcc('f', 'm', 't', ' ');
    std::uint8_t format[16];
    if (chunks_start < 0 || find_chunk(file.get(), fmt, &riff) != 0 || fmt.cksize < sizeof format ||
        std::fread(format, 1, sizeof format, file.get()) != sizeof format || !is_movie_format(format))
        return nullptr;
    ChunkInfo data{};
    data.ckid = pack_fourcc('d', 'a', 't', 'a');
    if (std::fseek(file.get(), chunks_start, SEEK_SET) != 0 || find_chunk(file.get(), data, &riff) != 0)
        return nullptr;
    // Only the chunk's samples, never what follows it; what the chunk or the
    // file lacks stays silent in the zero-filled block.
    SoundClip clip = new_block(byte_count);
    if (clip != nullptr)
        (void)std::fread(clip.get(), 1, std::min<std::size_t>(byte_count, data.cksize & ~1u), file.get());
    return clip;
}

SoundClip load_sound_clip(const char* file_name, std::size_t byte_count)
{
    SoundClip clip = read_plain_clip(file_name, byte_count);
    if (clip != nullptr)
        return clip;
    // Nothing to convert when the file cannot even be opened.
    if (File(std::fopen(file_name, "rb")) == nullptr)
        return nullptr;
    return convert_clip(file_name, byte_count);
}

pid_t clip_converter_running()
{
    return static_cast<pid_t>(g_converter);
}
