#include "run.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "riff/avi_writer.h"
#include "riff/movie_file.h"
#include "riff/sound_clip.h"
#include "settings.h"
#include "text/raster.h"
#include "timeline.h"

namespace {

const char MSG_FONT[] = "Error:FontFile or Fontlibrary not found\n";
const char MSG_TITLE[] = "Error:Mojisu is not correct\n";
const char MSG_SIZE[] = "Error:frame size is not correct\n";
const char MSG_WAVE[] = "Error:wave file cannot open\n";
const char MSG_OPEN[] = "Error:output file cannot open\n";
const char MSG_WRITE[] = "Error:output file cannot write\n";

constexpr int MAX_TITLE = 99;

int fail(const char* message)
{
    std::fputs(message, stdout);
    std::fflush(stdout);
    return 1;
}

struct FontSession {
    bool open = open_font() == 1;
    ~FontSession()
    {
        if (open)
            close_font();
    }
};

// Sizes whose frames or whole movie the file's fields cannot hold.
bool frame_size_fits(const RenderSettings& s, int frames)
{
    if (s.width < 1 || s.height < 1 || s.width > 0xFFFF || s.height > 0xFFFF)
        return false;
    const std::uint64_t riff_size = avi_file_size(static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height), frames) - 8;
    return riff_size <= 0xFFFFFFFFu;
}

// FreeType reads the font from its file while frames are drawn: writing the
// movie over it, by any name, would cut the font short under it (a crash)
// and lose the font.
bool is_the_font_file(const char* path)
{
    struct stat out {}, font {};
    return stat(path, &out) == 0 && stat(FONT_FILE_NAME, &font) == 0 && out.st_dev == font.st_dev &&
           out.st_ino == font.st_ino;
}

}  // namespace

int run_renderer(int argc, const char* const* argv)
{
    FontSession font;
    if (!font.open)
        return fail(MSG_FONT);

    auto settings = std::make_unique<RenderSettings>();
    RenderSettings& s = *settings;
    parse_command_line(s, argc, argv);

    const int n = title_length(s.title);
    if (n < 1 || n > MAX_TITLE)
        return fail(MSG_TITLE);
    const int frames = frame_count(n);
    if (!frame_size_fits(s, frames))
        return fail(MSG_SIZE);

    // Both clips are tried before either is judged.
    SoundClip short_clip = load_sound_clip("kavro5.wav", SHORT_CLIP_BYTES);
    SoundClip long_clip = load_sound_clip("kavro6.wav", LONG_CLIP_BYTES);
    Block soundtrack = new_block(static_cast<std::size_t>(frames) * FRAME_AUDIO_BYTES);
    if (short_clip == nullptr || long_clip == nullptr || soundtrack == nullptr)
        return fail(MSG_WAVE);

    // Only now, with everything in hand, may an existing file be replaced.
    bool regular = false;
    std::FILE* out = s.output_path[0] != '\0' && !is_the_font_file(s.output_path)
                         ? open_movie_file(s.output_path, regular)
                         : nullptr;
    if (out == nullptr)
        return fail(MSG_OPEN);

    compose_soundtrack(soundtrack.get(), frames, n, short_clip.get(), long_clip.get());
    TitleTimeline timeline(s, soundtrack.get());
    int failed = write_title_movie(
        out, s.width, s.height, frames, [&](int i) { return timeline.frame_image(i); },
        [&](int i) { return timeline.frame_audio(i); });

    failed |= std::fflush(out) != 0 || std::ferror(out) != 0;
    failed |= std::fclose(out) != 0;
    if (failed) {
        // A broken movie is worse than none; devices and pipes are left alone.
        if (regular)
            std::remove(s.output_path);
        return fail(MSG_WRITE);
    }
    return 0;
}
