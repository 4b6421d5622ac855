#include "encoder_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "block.h"
#include "child.h"
#include "contract.h"
#include "fd.h"
#include "frame_stream.h"
#include "helper_path.h"
#include "movie_format.h"
#include "program_folder.h"

static_assert(CHILD_NOT_STARTED == ENCODER_NOT_STARTED, "a program that cannot be run reads as the encoder's failure");

namespace {

bool non_blocking(int fd) { return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0; }

// One encoder's life: the frame records into its standard input, its
// confirmation from its descriptor 3 and, when the output is not a regular
// file, the movie through the renderer to the output, so that the bytes the
// reader got are counted and the time the reader takes is told from the
// encoder's. Its clock runs only while the renderer waits for the encoder,
// and starts again whenever the encoder takes frame data: one that takes
// none for the stall time, or has not ended that long after the last, is
// killed, whatever it does meanwhile.
class EncoderRun {
public:
    static constexpr std::size_t RELAY_BYTES = 64 * 1024;

    EncoderRun(int output, int stall_seconds) : m_output(output), m_stall_ms(stall_seconds * 1000LL) {}

    bool start(char* const* argv)
    {
        struct stat st {};
        if (fstat(m_output, &st) != 0)
            return false;
        Fd frames_read, status_write, relay_write, said_write;
        // What the encoder says is read only after it ended, so its end
        // never blocks: what does not fit is dropped. None of it reaches the user.
        if (!open_pipe(frames_read, m_frames) || !open_pipe(m_status, status_write) || !open_pipe(m_said, said_write) ||
            !non_blocking(m_frames.fd) || !non_blocking(m_status.fd) || !non_blocking(said_write.fd))
            return false;
        if (S_ISREG(st.st_mode)) {
            // The encoder writes the file itself, from where it stands.
            const bool append = (fcntl(m_output, F_GETFL) & O_APPEND) != 0;
            const off_t at = lseek(m_output, 0, SEEK_CUR);
            if (at < 0)
                return false;
            m_start = append ? st.st_size : at;
        } else {
            m_relay_buffer = new_block(RELAY_BYTES);
            if (m_relay_buffer == nullptr || !open_pipe(m_relay, relay_write) || !non_blocking(m_relay.fd))
                return false;
            m_relay_open = true;
        }
        m_status_open = true;
        return m_child.start(argv[0], argv,
                             ChildDescriptors{frames_read.fd, m_relay_open ? relay_write.fd : m_output, status_write.fd,
                                              said_write.fd});
    }

    // Sends frame records; false once the encoder takes no more.
    bool send(const std::uint8_t* p, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(m_frames.fd, p, size);
            if (n > 0) {
                p += n;
                size -= static_cast<std::size_t>(n);
                m_waited = 0;
            } else if (n < 0 && errno == EAGAIN) {
                if (!pump(true))
                    return false;
            } else if (!(n < 0 && errno == EINTR)) {
                return false;  // the encoder is gone or stopped reading (EPIPE)
            }
        }
        return true;
    }

    // After the last record (or the first that failed): the encoder's end,
    // and whether what it wrote is the whole movie: nullptr, or the run's
    // message.
    const char* finish(bool fed, int frames)
    {
        m_frames.reset();  // the encoder's end of input
        while ((m_status_open || m_relay_open || pending()) && pump(false)) {
        }
        int code = -1;
        const bool drained = !m_status_open && !m_relay_open && !pending();
        if (!drained || !m_child.wait(now_ms() + std::max(0LL, m_stall_ms - m_waited), code)) {
            m_child.end();
            return MSG_WRITE;
        }
        if (code != 0)
            return failure(code);
        int confirmed_frames = -1;
        std::uint64_t confirmed_bytes = 0;
        const bool confirmed = !m_status_overflow &&
                               read_confirmation(m_status_text, m_status_size, confirmed_frames, confirmed_bytes);
        const bool whole = code == 0 && fed && confirmed && confirmed_frames == frames && confirmed_bytes > 0 &&
                           confirmed_bytes == written();
        return whole ? nullptr : MSG_WRITE;
    }

private:
    bool pending() const { return m_relay_at < m_relay_end; }

    // The line for an encoder that ended with code, by what it said.
    const char* failure(int code)
    {
        char said[ENCODER_SAID_MAX + 1];
        const ssize_t n = read(m_said.fd, said, ENCODER_SAID_MAX);
        said[n > 0 ? n : 0] = '\0';
        return encoder_failure_message(code, said);
    }

    // The bytes the output received: counted on their way to a pipe or
    // device, read from the file's offset when the encoder wrote it.
    std::uint64_t written() const
    {
        if (m_relay_buffer != nullptr)
            return m_relayed;
        struct stat st {};
        const off_t end = lseek(m_output, 0, SEEK_CUR);
        if (end < m_start || fstat(m_output, &st) != 0 || st.st_size < end)
            return 0;
        return static_cast<std::uint64_t>(end - m_start);
    }

    // One wait for whatever comes first: room for frames (when asked), the
    // confirmation, the movie from the encoder or room for it in the output.
    // False at the stall deadline and when the output failed.
    bool pump(bool frames)
    {
        const bool held = pending();  // the reader's time, not the encoder's
        pollfd fds[4];
        int n = 0;
        const auto add = [&](bool wanted, int fd, short events) {
            if (!wanted)
                return -1;
            fds[n] = pollfd{fd, events, 0};
            return n++;
        };
        add(frames, m_frames.fd, POLLOUT);  // a write tries again whatever came
        const int at_status = add(m_status_open, m_status.fd, POLLIN);
        const int at_relay = add(m_relay_open && !held, m_relay.fd, POLLIN);
        const int at_output = add(held, m_output, POLLOUT);
        const long long before = now_ms();
        const int ready = poll(fds, static_cast<nfds_t>(n),
                               held ? -1 : static_cast<int>(std::clamp(m_stall_ms - m_waited, 0LL, 1000000LL)));
        if (!held)
            m_waited += now_ms() - before;
        if (ready < 0 && errno != EINTR)
            return false;
        if (!held && m_waited >= m_stall_ms)
            return false;
        if (ready <= 0)
            return true;
        const auto woke = [&](int at) { return at >= 0 && fds[at].revents != 0; };
        if (woke(at_status))
            take_status();
        if (woke(at_relay))
            take_movie();
        if (woke(at_output))
            return give_movie();
        return true;
    }

    void take_status()
    {
        char spill[256];
        const bool room = m_status_size < sizeof m_status_text;
        const ssize_t got = room ? read(m_status.fd, m_status_text + m_status_size, sizeof m_status_text - m_status_size)
                                 : read(m_status.fd, spill, sizeof spill);
        if (got > 0 && room)
            m_status_size += static_cast<std::size_t>(got);
        else if (got > 0)
            m_status_overflow = true;
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
            m_status_open = false;
    }

    void take_movie()
    {
        const ssize_t got = read(m_relay.fd, m_relay_buffer.get(), RELAY_BYTES);
        if (got > 0) {
            m_relay_at = 0;
            m_relay_end = static_cast<std::size_t>(got);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            m_relay_open = false;
        }
    }

    bool give_movie()
    {
        const ssize_t put = ::write(m_output, m_relay_buffer.get() + m_relay_at, m_relay_end - m_relay_at);
        if (put > 0) {
            m_relay_at += static_cast<std::size_t>(put);
            m_relayed += static_cast<std::uint64_t>(put);
            return true;
        }
        return put < 0 && (errno == EAGAIN || errno == EINTR);  // else a full device, a reader gone
    }

    int m_output;
    long long m_stall_ms;
    long long m_waited = 0;
    Child m_child;
    Fd m_frames, m_status, m_relay, m_said;
    bool m_status_open = false, m_relay_open = false;
    char m_status_text[ENCODER_CONFIRMATION_BYTES] = {};
    std::size_t m_status_size = 0;
    bool m_status_overflow = false;
    Block m_relay_buffer;
    std::size_t m_relay_at = 0, m_relay_end = 0;
    std::uint64_t m_relayed = 0;
    off_t m_start = 0;
};

// The frame records, collected into large writes to the encoder.
class RecordPipe {
public:
    static constexpr std::size_t BUFFER = 64 * 1024;

    explicit RecordPipe(EncoderRun& run) : m_run(run), m_buffer(new_block(BUFFER)) {}
    bool ready() const { return m_buffer != nullptr; }
    bool failed() const { return m_failed; }

    void put(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        // Order is kept by emptying the buffer before anything that does not fit: with 65000 bytes
        // held, 1000 more exceed 65536, so the 65000 go out first and the 1000 are buffered.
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
    void send(const std::uint8_t* p, std::size_t size)
    {
        if (!m_failed)
            m_failed = !m_run.send(p, size);
    }

    EncoderRun& m_run;
    Block m_buffer;
    std::size_t m_used = 0;
    bool m_failed = false;
};

class EncoderSink : public MovieSink {
public:
    EncoderSink(const char* format, int fd, const TitleColours& colours, int frames_per_second)
        : m_format(format), m_fd(fd), m_colours(colours), m_frames_per_second(frames_per_second)
    {
    }

    const char* write(int width, int height, int frames, const FramePictureSource& frame_picture,
                      const FrameAudioSource& frame_audio) override
    {
        const std::string program = encoder_path(program_folder());
        std::vector<std::string> args{program, m_format, std::to_string(width), std::to_string(height),
                                      std::to_string(frames)};
        if (m_colours.background == TRANSPARENT_BACKGROUND)
            args.emplace_back(ENCODER_TRANSPARENT);
        if (m_frames_per_second != static_cast<int>(TITLE_MOVIE.frames_per_second)) {
            args.emplace_back(ENCODER_FRAME_RATE);
            args.push_back(std::to_string(m_frames_per_second));
        }
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        EncoderRun run(m_fd, helper_seconds(ENCODER_STALL_SECONDS));
        if (!run.start(argv.data()))
            return MSG_ENCODER;
        const bool fed = feed(run, m_colours, width, height, frames, frame_picture, frame_audio);
        return run.finish(fed, frames);
    }

private:
    static bool feed(EncoderRun& run, const TitleColours& colours, int width, int height, int frames,
                     const FramePictureSource& frame_picture, const FrameAudioSource& frame_audio)
    {
        RecordPipe pipe(run);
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
    int m_frames_per_second;
};

}  // namespace

std::unique_ptr<MovieSink> make_encoder_sink(const char* format, int fd, const TitleColours& colours,
                                             int frames_per_second)
{
    return std::make_unique<EncoderSink>(format, fd, colours, frames_per_second);
}

std::string encoder_path(const std::string& program_folder)
{
    return helper_path(program_folder, ENCODER_PROGRAM);
}
