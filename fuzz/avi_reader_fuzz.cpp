// The preview's AVI reader over arbitrary file bytes: the movie's layout, then
// frames and sound as the preview asks for them. Whatever the reader accepts
// must keep the promises its header makes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "avi_reader.h"
#include "block.h"

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

void check_refs(const std::vector<AviChunkRef>& refs, std::size_t file_size)
{
    for (const AviChunkRef& r : refs)
        require(static_cast<std::uint64_t>(r.offset) + r.size <= file_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> copy(data, data + size);
    copy.push_back(0);  // fmemopen wants at least one byte
    File file(fmemopen(copy.data(), size == 0 ? 1 : size, "rb"));
    if (file == nullptr)
        return 0;

    AviMovieInfo movie;
    if (read_avi_movie(file.get(), movie) != 0)
        return 0;
    require(movie.width >= 1 && movie.width <= AVI_READ_MAX_SIDE);
    require(movie.height >= 1 && movie.height <= AVI_READ_MAX_SIDE);
    require(movie.stride >= static_cast<std::uint32_t>(movie.width));
    require(movie.palette_size >= 0 && movie.palette_size <= 256);
    require(movie.frames.size() <= AVI_READ_MAX_CHUNKS && movie.audio.size() <= AVI_READ_MAX_CHUNKS);
    if (movie.has_audio) {
        require(movie.channels == 1 || movie.channels == 2);
        require(movie.bits_per_sample == 8 || movie.bits_per_sample == 16);
        require(movie.samples_per_sec >= 1 && movie.samples_per_sec <= 192000);
    }
    check_refs(movie.frames, size);
    check_refs(movie.audio, size);

    // The first frames, the last and one past it, as the preview steps through.
    const std::size_t frame_bytes = static_cast<std::size_t>(movie.stride) * static_cast<std::size_t>(movie.height);
    std::vector<std::uint8_t> pixels;
    const std::size_t count = movie.frames.size();
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, count - 1, count}) {
        const int failed = read_avi_frame(file.get(), movie, i, pixels);
        if (i >= count)
            require(failed == 1);
        else if (failed == 0)
            require(pixels.size() == frame_bytes);
    }

    std::vector<std::uint8_t> pcm;
    if (read_avi_audio(file.get(), movie, pcm) == 0) {
        require(pcm.size() <= AVI_READ_MAX_AUDIO);
        if (!movie.has_audio)
            require(pcm.empty());
        else
            require(pcm.size() % (movie.channels * movie.bits_per_sample / 8u) == 0);
    }
    return 0;
}
