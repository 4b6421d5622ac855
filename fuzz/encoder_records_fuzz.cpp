// kavroenc's frame records over arbitrary bytes, as its standard input. The
// first bytes choose the format, whether the output is a file or a pipe, and
// the frame size and count the command line would give; the rest is the
// stream. The encoder must make a movie exactly when the stream is well formed.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

#include "encoder.h"
#include "fd.h"
#include "frame_stream.h"
#include "movie_format.h"

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

std::uint32_t get_u32le(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The stream's grammar (frame_stream.h), read on its own.
bool well_formed(const EncoderJob& job, const std::uint8_t* p, std::size_t size)
{
    // The palette: background and text, 0xRRGGBB each.
    if (size < 8 || get_u32le(p) > 0xFFFFFF || get_u32le(p + 4) > 0xFFFFFF)
        return false;
    p += 8;
    size -= 8;
    const std::size_t sound = TITLE_MOVIE.frame_audio_bytes();
    for (int i = 0; i < job.frames; ++i) {
        if (size < 1 + sound || p[0] > FRAME_PICTURE)
            return false;
        const bool picture = p[0] == FRAME_PICTURE;
        p += 1 + sound;
        size -= 1 + sound;
        if (!picture)
            continue;
        if (size < 8)
            return false;
        const std::uint32_t begin = get_u32le(p), end = get_u32le(p + 4);
        p += 8;
        size -= 8;
        if (begin > end || end > static_cast<std::uint32_t>(job.height))
            return false;
        const std::size_t rows = static_cast<std::size_t>(end - begin) * static_cast<std::size_t>(job.width);
        if (size < rows)
            return false;
        p += rows;
        size -= rows;
    }
    return size == 0;
}

// A descriptor that reads back the bytes given, as a pipe would.
int bytes_in_memory(const std::uint8_t* data, std::size_t size)
{
    const int fd = memfd_create("records", MFD_CLOEXEC);
    require(fd >= 0);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        require(n > 0);
        done += static_cast<std::size_t>(n);
    }
    require(lseek(fd, 0, SEEK_SET) == 0);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    av_log_set_level(AV_LOG_QUIET);
    EncoderJob job;
    job.format = output_format_named((data[0] & 1) != 0 ? "webm" : "mp4");
    const bool to_file = (data[0] & 2) != 0;
    job.width = 1 + data[1] % 24;
    job.height = 1 + data[2] % 24;
    job.frames = 1 + data[3] % 4;
    const std::uint8_t* stream = data + 4;
    const std::size_t length = size - 4;

    Fd in(bytes_in_memory(stream, length));
    Fd out(to_file ? memfd_create("movie", MFD_CLOEXEC) : open("/dev/null", O_WRONLY | O_CLOEXEC));
    require(out.fd >= 0);
    const int code = encode_movie(job, in.fd, out.fd);
    require(code == 0 || code == ENCODER_FAILED);
    require((code == 0) == well_formed(job, stream, length));
    if (code == 0 && to_file) {
        struct stat st {};
        require(fstat(out.fd, &st) == 0 && st.st_size > 0);
    }
    return 0;
}
