// kavroclip FILE BYTES: writes the first BYTES bytes of FILE's sound as the
// movie's sound (TITLE_MOVIE's) to standard output (FILE "-": the
// file open as standard input); exit code 0, or 1
// when the file is no sound libsndfile reads. The renderer runs it for clips
// in other formats, so that the renderer itself stays linked statically.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "clip_decode.h"
#include "own_stack.h"

namespace {

int convert(int argc, char** argv)
{
    if (argc != 3)
        return 1;
    char* end = nullptr;
    errno = 0;
    const unsigned long long bytes = std::strtoull(argv[2], &end, 10);
    // No clip the renderer asks for comes near this bound.
    if (errno != 0 || end == argv[2] || *end != '\0' || bytes == 0 || bytes > (64u << 20) || bytes % 2 != 0)
        return 1;
    const bool from_input = std::strcmp(argv[1], CLIP_FROM_STANDARD_INPUT) == 0;
    const SoundClip clip = from_input ? decode_clip(0, static_cast<std::size_t>(bytes))
                                      : decode_clip(argv[1], static_cast<std::size_t>(bytes));
    if (clip == nullptr)
        return 1;
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t put = write(1, clip.get() + done, static_cast<std::size_t>(bytes) - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return 1;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return run_on_own_stack([&] { return convert(argc, argv); });
}
