#include "encoder_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "block.h"
#include "contract.h"
#include "fd.h"
#include "helper_path.h"
#include "frame_stream.h"
#include "movie_format.h"
#include "program_folder.h"

extern char** environ;

namespace {

long long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits until fd is ready for events; false at the deadline (0: none).
bool wait_for(int fd, short events, long long deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const long long left = deadline - now_ms();
        if (deadline != 0 && left <= 0)
            return false;
        const int ready = poll(&p, 1, deadline == 0 ? -1 : static_cast<int>(std::min(left, 1000000LL)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// The frame records, collected into large writes to the encoder's pipe.
class RecordPipe {
public:
    static constexpr std::size_t BUFFER = 64 * 1024;

    RecordPipe(int fd, int stall_seconds) : m_fd(fd), m_stall(stall_seconds), m_buffer(new_block(BUFFER)) {}
    bool ready() const { return m_buffer != nullptr; }
    bool failed() const { return m_failed; }

    void put(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        if (m_used + size > BUFFER) {
            flush();
            if (size > BUFFER) {
                send(p, size);
                return;
            }
        }
        std::memcpy(m_buffer.get() + m_used, p, size);
        m_used += size;
    }
    void put_u8(std::uint8_t v) { put(&v, 1); }
    void put_u32le(std::uint32_t v)
    {
        const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        put(b, sizeof b);
    }
    void flush()
    {
        send(m_buffer.get(), m_used);
        m_used = 0;
    }

private:
    // The pipe is non-blocking: an encoder that stops reading is given up
    // on at the deadline rather than waited for.
    void send(const std::uint8_t* p, std::size_t size)
    {
        while (size > 0 && !m_failed) {
            const ssize_t n = ::write(m_fd, p, size);
            if (n > 0) {
                p += n;
                size -= static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                m_failed = !wait_for(m_fd, POLLOUT, m_stall == 0 ? 0 : now_ms() + m_stall * 1000LL);
            } else if (!(n < 0 && errno == EINTR)) {
                m_failed = true;  // the encoder is gone (EPIPE)
            }
        }
    }

    int m_fd;
    int m_stall;
    Block m_buffer;
    std::size_t m_used = 0;
    bool m_failed = false;
};

// Starts program with standard input from in, standard output into out,
// standard error into said and fd 3 as a descriptor that closes only when it
// ends.
pid_t start_encoder(char* const* argv, int in, int out, int said, int alive, const sigset_t& mask)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Only async-signal-safe calls from here: the caller has threads. The
    // encoder dies with the renderer, which then removes what it wrote.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent || dup2(in, 0) != 0 || dup2(out, 1) != 1 ||
        dup2(said, 2) != 2 || dup2(alive, 3) != 3)
        _exit(ENCODER_NOT_STARTED);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execve(argv[0], argv, environ);
    _exit(ENCODER_NOT_STARTED);
}

class EncoderSink : public MovieSink {
public:
    EncoderSink(const char* format, int fd, const TitleColours& colours) : m_format(format), m_fd(fd), m_colours(colours) {}

    const char* write(int width, int height, int frames, const FramePictureSource& frame_picture,
                      const FrameAudioSource& frame_audio) override
    {
        struct stat st {};
        const bool regular = fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
        const int stall = regular ? ENCODER_STALL_SECONDS : 0;

        int frames_fds[2], alive_fds[2];
        if (pipe2(frames_fds, O_CLOEXEC) != 0)
            return MSG_ENCODER;
        Fd frames_read(frames_fds[0]), frames_write(frames_fds[1]);
        if (pipe2(alive_fds, O_CLOEXEC) != 0)
            return MSG_ENCODER;
        Fd alive_read(alive_fds[0]), alive_write(alive_fds[1]);
        // What the encoder says is read only after it ended, so its end
        // never blocks: what does not fit is dropped.
        int said_fds[2];
        if (pipe2(said_fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return MSG_ENCODER;
        Fd said_read(said_fds[0]), said_write(said_fds[1]);

        const std::string program = encoder_path(program_folder());
        const std::string w = std::to_string(width), h = std::to_string(height), f = std::to_string(frames);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(m_format), const_cast<char*>(w.c_str()),
                        const_cast<char*>(h.c_str()), const_cast<char*>(f.c_str()), nullptr};
        sigset_t all, old;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old);
        const pid_t pid = start_encoder(argv, frames_read.fd, m_fd, said_write.fd, alive_write.fd, old);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        frames_read.reset();
        alive_write.reset();
        said_write.reset();
        if (pid < 0)
            return MSG_ENCODER;

        const bool fed = feed(frames_write.fd, stall, m_colours, width, height, frames, frame_picture, frame_audio);
        frames_write.reset();  // the encoder's end of input
        // The encoder's fd 3 closes when it ends; a stalled one is killed.
        const bool ended = wait_for(alive_read.fd, POLLIN, stall == 0 ? 0 : now_ms() + stall * 1000LL);
        if (!ended)
            kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (ended && code == 0 && fed)
            return nullptr;
        char said[ENCODER_SAID_MAX + 1];
        const ssize_t n = read(said_read.fd, said, ENCODER_SAID_MAX);
        said[n > 0 ? n : 0] = '\0';
        return encoder_failure_message(code, said);
    }

private:
    static bool feed(int fd, int stall, const TitleColours& colours, int width, int height, int frames,
                     const FramePictureSource& frame_picture, const FrameAudioSource& frame_audio)
    {
        if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
            return false;
        RecordPipe pipe(fd, stall);
        if (!pipe.ready())
            return false;
        const std::uint32_t h = static_cast<std::uint32_t>(height);
        const std::size_t stride = frame_stride(static_cast<std::uint32_t>(width));
        pipe.put_u32le(colours.background);
        pipe.put_u32le(colours.text);
        for (int i = 0; i < frames && !pipe.failed(); ++i) {
            const std::uint8_t* sound = frame_audio(i);
            const FramePicture picture = frame_picture(i);
            const std::uint32_t begin = std::min(picture.band_begin, h);
            const std::uint32_t end = picture.pixels != nullptr ? std::clamp(picture.band_end, begin, h) : begin;
            const bool black = !picture.made || end == begin;
            pipe.put_u8(black ? FRAME_BLACK : FRAME_PICTURE);
            pipe.put(sound, TITLE_MOVIE.frame_audio_bytes());
            if (black)
                continue;
            pipe.put_u32le(begin);
            pipe.put_u32le(end);
            for (std::uint32_t row = begin; row < end; ++row)
                pipe.put(picture.pixels + row * stride, static_cast<std::size_t>(width));
        }
        pipe.flush();
        return !pipe.failed();
    }

    const char* m_format;
    int m_fd;
    TitleColours m_colours;
};

}  // namespace

std::unique_ptr<MovieSink> make_encoder_sink(const char* format, int fd, const TitleColours& colours)
{
    return std::make_unique<EncoderSink>(format, fd, colours);
}

std::string encoder_path(const std::string& program_folder)
{
    return helper_path(program_folder, ENCODER_PROGRAM);
}
