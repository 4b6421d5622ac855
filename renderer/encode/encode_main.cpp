// kavroenc FORMAT WIDTH HEIGHT FRAMES [OPTION...]: the renderer's encoder for
// the compressed formats (see frame_stream.h); kavroenc --from-avi FORMAT
// [OPTION...]: the same for a movie the renderer wrote (see contract.h). A program of its own,
// so that the renderer stays linked statically and never loads the codec
// libraries, and the dialog neither.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "avi_records.h"
#include "encoder.h"
#include "frame_stream.h"
#include "own_stack.h"

namespace {

bool read_number(const char* text, long low, long high, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high)
        return false;
    value = static_cast<int>(v);
    return true;
}

// The options after the others; false for one kavroenc does not take.
bool read_options(EncoderJob& job, int argc, char** argv, int first)
{
    for (int i = first; i < argc; ++i) {
        if (std::strcmp(argv[i], ENCODER_TRANSPARENT) == 0)
            job.transparent = true;
        else if (std::strcmp(argv[i], ENCODER_FRAME_RATE) == 0 && i + 1 < argc)
            // Which rates a format takes is the encoder's to say.
            return read_number(argv[++i], 1, 1000, job.frames_per_second) && read_options(job, argc, argv, i + 1);
        else
            return false;
    }
    return true;
}

int encoder_main(int argc, char** argv)
{
    // A reader that left fails a write, which ends the encoding cleanly.
    std::signal(SIGPIPE, SIG_IGN);
    EncoderJob job;
    const bool from_avi = argc >= 3 && std::strcmp(argv[1], ENCODER_FROM_AVI) == 0;
    const char* format = from_avi ? argv[2] : argc > 1 ? argv[1] : "";
    const int options = from_avi ? 3 : 5;
    job.format = output_format_named(format);
    // From a movie, every format it can become; from the renderer's records,
    // the encoded ones.
    if (job.format == nullptr || !(from_avi ? converted_from_a_movie(*job.format) : job.format->encoded))
        return !from_avi && argc >= 5 ? ENCODER_CANNOT_OPEN : ENCODER_FAILED;
    if (argc < options || !read_options(job, argc, argv, options))
        return ENCODER_FAILED;
    if (!from_avi && (!read_number(argv[2], 1, 0xFFFF, job.width) || !read_number(argv[3], 1, 0xFFFF, job.height) ||
                      !read_number(argv[4], 1, 0xFFFF, job.frames)))
        return ENCODER_FAILED;
    // The progress keeps standard error's place before the libraries take it.
    job.progress_fd = from_avi ? fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
    if ((from_avi && job.progress_fd < 0) || !silence_libraries())
        return ENCODER_FAILED;
    if (from_avi)
        return encode_from_avi(job, 0, 1);
    const int code = encode_movie(job, 0, 1);
    if (code != 0)
        return code;
    // Only a movie whose every byte is out is confirmed, and kept.
    char line[ENCODER_CONFIRMATION_BYTES];
    const int size = format_confirmation(line, job.frames, movie_bytes_written());
    return size > 0 && write(ENCODER_STATUS_FD, line, static_cast<std::size_t>(size)) == size ? 0 : ENCODER_FAILED;
}

}  // namespace

int main(int argc, char** argv)
{
    return run_on_own_stack([&] { return encoder_main(argc, argv); });
}
