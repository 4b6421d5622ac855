// kavroenc --from-avi over arbitrary file bytes: whatever it accepts is a
// whole movie of the renderer's own layout, every byte of it there.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

#include "avi_reader.h"
#include "avi_records.h"
#include "avi_writer.h"
#include "block.h"
#include "fd.h"

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    av_log_set_level(AV_LOG_QUIET);
    Fd in(memfd_create("movie.avi", MFD_CLOEXEC));
    require(in.fd >= 0);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(in.fd, data + done, size - done);
        require(n > 0);
        done += static_cast<std::size_t>(n);
    }
    require(lseek(in.fd, 0, SEEK_SET) == 0);
    Fd out(open("/dev/null", O_WRONLY | O_CLOEXEC));
    require(out.fd >= 0);
    EncoderJob job;
    job.format = output_format_named("mp4");
    const int code = encode_from_avi(job, in.fd, out.fd);
    require(code == 0 || code == ENCODER_FAILED || code == ENCODER_CANNOT_OPEN);
    if (code != 0)
        return 0;
    // What one format takes, every other takes too, the GIF (read frame by
    // frame by its own writer) and the transparent ones included.
    for (const char* format : {"webm", "mov", "gif"}) {
        for (const bool transparent : {false, true}) {
            require(lseek(in.fd, 0, SEEK_SET) == 0);
            job.format = output_format_named(format);
            job.transparent = transparent;
            require(encode_from_avi(job, in.fd, out.fd) == 0);
        }
    }
    File file(fdopen(dup(in.fd), "rb"));
    require(file != nullptr);
    AviMovieInfo movie;
    require(read_avi_movie(file.get(), movie) == 0);
    require(size == avi_file_size(static_cast<std::uint32_t>(movie.width), static_cast<std::uint32_t>(movie.height),
                                  static_cast<int>(movie.frames.size())));
    return 0;
}
