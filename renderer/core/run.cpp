#include "run.h"

#include <sys/resource.h>

#include "child.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "avi_writer.h"
#include "encoder_sink.h"
#include "inputs.h"
#include "movie_file.h"
#include "movie_format.h"
#include "movie_sink.h"
#include "out_of_memory.h"
#include "output_file.h"
#include "sound_clip.h"
#include "settings.h"
#include "standard_streams.h"
#include "raster.h"
#include "contract.h"
#include "timeline.h"

namespace {

// "-o -": the movie is standard output, and a message there would end up
// inside it.
const char STANDARD_OUTPUT[] = "-";
// The run's streams while it has them aside; then where its line went.
const StandardStreams* g_streams = nullptr;
int g_messages_after = STDOUT_FILENO;

// Whatever else went wrong, memory that ran short is what the user can act on.
int fail(const char* message)
{
    if (ran_out_of_memory())
        message = MSG_MEMORY;
    const int fd = g_streams != nullptr ? g_streams->messages() : g_messages_after;
    for (std::size_t at = 0, size = std::strlen(message); fd >= 0 && at < size;) {
        const ssize_t put = write(fd, message + at, size - at);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        at += static_cast<std::size_t>(put);
    }
    return 1;
}

// Sizes whose frames or whole movie the file's fields cannot hold.
bool frame_size_fits(const RenderSettings& s, int frames)
{
    if (s.width < 1 || s.height < 1 || s.width > MAX_FRAME_SIDE || s.height > MAX_FRAME_SIDE)
        return false;
    const std::uint64_t riff_size = avi_file_size(static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height), frames) - 8;
    return riff_size <= 0xFFFFFFFFu;
}

const char USAGE[] =
    "Usage: kavroavi2 [-s WIDTHxHEIGHT] [-x PERCENT] [-y PERCENT] [-o FILE] [-f FORMAT] [-m TITLE | -u TITLE]\n"
    "                 [--text-colour COLOUR] [--background COLOUR] [--font FONT]\n"
    "                 [--frame-rate RATE]\n"
    "Writes a title movie: the title typed one character a frame, then held whole.\n"
    "\n"
    "  -s WIDTHxHEIGHT  frame size, 1 to 65535 each            (default 640x480)\n"
    "  -x PERCENT       left and right margin, of the width    (default 5)\n"
    "  -y PERCENT       top and bottom margin, of the height   (default 5)\n"
    "  -o FILE          the movie to write, - for stdout       (default a.avi)\n"
    "  -f FORMAT        avi, mp4 (H.264, AAC), webm (VP9, Opus), mov (QuickTime\n"
    "                   Animation, PCM) or gif (animated, looping, no sound)\n"
    "                                                          (default avi)\n"
    "  -m TITLE         title in Shift_JIS, 1 to 99 characters (default SAMPLE)\n"
    "  -u TITLE         title in UTF-8, 1 to 99 characters\n"
    "  --text-colour COLOUR  the text's colour: #rrggbb, #rgb or a name such as\n"
    "                   red, navy, gold                        (default white)\n"
    "  --background COLOUR   the background's colour           (default black),\n"
    "                   or transparent (webm, mov, gif; avi and mp4 refuse it)\n"
    "  --font FONT      a font file, or a family such as \"IPAGothic\"\n"
    "                   (default: msmincho.ttc, as below)\n"
    "  --frame-rate RATE  5, 25, 30, 50 or 60 frames a second, each picture\n"
    "                   held for its share; avi and gif only 5 (default 5)\n"
    "  --help, --version\n"
    "\n"
    "Reads from the working folder: msmincho.ttc (a Japanese font), kavro5.wav\n"
    "and kavro6.wav (the clips); when one is missing there, fontconfig's Japanese\n"
    "font or the installed clip. An existing FILE is replaced only by a whole movie.\n"
    "\n"
    "Prints nothing and exits 0 on success; otherwise one line and exits 1:\n"
    "  Error:FontFile or Fontlibrary not found\n"
    "  Error:Mojisu is not correct\n"
    "  Error:frame size is not correct\n"
    "  Error:wave file cannot open\n"
    "  Error:output file cannot open\n"
    "  Error:output file cannot write\n"
    "  Error:out of memory\n"
    "  Error:encoder cannot open      (mp4, webm and mov only)\n";

// The output until the movie in it is whole: whatever leaves the run early,
// an exception included, takes the partial movie with it.
class PendingOutput {
public:
    MovieOutput output;

    PendingOutput() = default;
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    ~PendingOutput() { discard(); }
    void discard() { discard_output(output); }
};

int render(int argc, const char* const* argv);

std::unique_ptr<MovieSink> open_sink(const OutputFormat& format, int fd, const TitleColours& colours,
                                     int frames_per_second)
{
    if (format.encoded)
        return make_encoder_sink(format.name, fd, colours, frames_per_second);
    return &format == &GIF_OUTPUT_FORMAT ? make_gif_sink(fd, colours) : make_avi_sink(fd, colours);
}

// An allocation that fails in C++ code is noted as any other before it throws.
void note_and_throw()
{
    note_out_of_memory();
    throw std::bad_alloc();
}

}  // namespace

int run_renderer(int argc, const char* const* argv)
{
    std::set_new_handler(note_and_throw);
    try {
        return render(argc, argv);
    } catch (const std::bad_alloc&) {
        return fail(MSG_MEMORY);
    }
}

namespace {

int render(int argc, const char* const* argv)
{
    // A size limit must fail a write, which removes the partial movie, not
    // end the process with the partial movie left.
    std::signal(SIGXFSZ, SIG_IGN);
    // A pipe whose reader left fails a write too, and the run says so.
    std::signal(SIGPIPE, SIG_IGN);

    // Reading the command line touches no file, so asking for help works
    // anywhere; every other run still reports a missing font first.
    auto settings = std::make_unique<RenderSettings>();
    RenderSettings& s = *settings;
    switch (parse_command_line(s, argc, argv)) {
    case Request::help:
        std::fputs(USAGE, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case Request::version:
        std::fputs("kavroavi2 " KAVRO_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case Request::movie:
        break;
    }
    const bool to_standard_output = std::strcmp(s.output_path, STANDARD_OUTPUT) == 0;
    // From here no library writes into the movie or onto standard output.
    StandardStreams streams(to_standard_output ? nullptr : s.output_path);
    struct Streams {
        explicit Streams(const StandardStreams& s) { g_streams = &s; }
        ~Streams()
        {
            g_messages_after = g_streams->messages_given();
            g_streams = nullptr;
        }
    } streams_for_messages(streams);

    // From here a signal kills the helpers and removes a temporary file.
    install_cleanup_handlers();

    // The run stays on the first thread, where its signal handler and the
    // holding back of signals while a name changes meet (on a thread of its
    // own, a signal could be handled beside the work): under a stack limit
    // too small for the font library and the drawing it says so at once,
    // where it would crash midway.
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur < RUN_STACK_FLOOR)
        return fail(MSG_MEMORY);

    // Only a regular file is taken as the font, opened without blocking.
    const FontFile font_file = s.font_named ? find_named_font(s.font) : find_font_file();
    const FontHandle font = open_font(font_file.path.c_str(), font_file.face_index);
    if (font == nullptr)
        return fail(MSG_FONT);

    const int n = title_length(s.title);
    if (n < 1 || n > MAX_TITLE_UNITS)
        return fail(MSG_TITLE);
    const int frames = frame_count(n);
    if (!frame_size_fits(s, frames))
        return fail(MSG_SIZE);

    // Every font file the title is drawn from is opened before the output is
    // chosen, so that each counts as an input.
    open_faces_for(*font, s.title);
    std::vector<FileId> inputs = font_files(*font);

    // The typed characters are drawn from here on, while the rest is read and
    // the movie begins; the font is the timeline's now.
    TitleTimeline timeline(s, *font);

    // Both clips are tried before either is judged; each file is opened
    // once, so a name swapped for a FIFO cannot block the run.
    std::vector<LoadedClip> clips;
    for (const ClipInput& clip : CLIP_INPUTS)
        clips.push_back(load_clip(clip));
    for (const LoadedClip& clip : clips) {
        if (clip.sound == nullptr)
            return fail(MSG_WAVE);
    }
    timeline.use_clips(clips[0].sound.get(), clips[1].sound.get());

    // Only now, with everything in hand, may the output be touched. FreeType
    // reads the fonts while frames are drawn, and no input may ever be lost
    // under the movie's name.
    for (const LoadedClip& clip : clips)
        inputs.push_back(clip.file);
    // A format we do not write is refused as an output we cannot open.
    if (s.format == nullptr)
        return fail(MSG_OPEN);
    // So is a colour no value named.
    if (s.colours.background == NO_COLOUR || s.colours.text == NO_COLOUR)
        return fail(MSG_OPEN);
    // And a transparent background for a format that cannot carry one.
    if (s.colours.background == TRANSPARENT_BACKGROUND && !s.format->alpha)
        return fail(MSG_OPEN);
    // And a frame rate the format is not made at.
    if (!takes_frame_rate(*s.format, s.frames_per_second))
        return fail(MSG_OPEN);
    PendingOutput pending;
    const bool opened = to_standard_output ? open_standard_output(pending.output, streams.output(), inputs)
                                           : streams.as_given([&] { return open_output(pending.output, s.output_path, inputs); });
    if (!opened)
        return fail(MSG_OPEN);
    streams.messages_not_to(pending.output.fd);
    const std::unique_ptr<MovieSink> sink = open_sink(*s.format, pending.output.fd, s.colours, s.frames_per_second);
    if (sink == nullptr)
        return fail(MSG_OPEN);

    // A picture that could not be made leaves its frame empty in the file;
    // the movie is then not kept.
    bool picture_missing = false;
    const char* failure = sink->write(
        s.width, s.height, frames,
        [&](int i) {
            const FramePicture picture = timeline.frame_image(i);
            picture_missing |= !picture.made;
            return picture;
        },
        [&](int i) { return timeline.frame_audio(i); });
    // A broken movie is worse than none; a device or pipe keeps what it got.
    if (picture_missing || ran_out_of_memory()) {
        pending.discard();
        return fail(MSG_MEMORY);
    }
    if (!font_intact(*font)) {
        pending.discard();
        return fail(MSG_FONT);
    }
    if (failure != nullptr) {
        pending.discard();
        return fail(failure);
    }
    if (!commit_output(pending.output))
        return fail(MSG_WRITE);
    return 0;
}

}  // namespace
