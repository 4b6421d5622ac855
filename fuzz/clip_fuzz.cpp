// The clip loader (direct and through libsndfile) and the RIFF chunk walk
// over arbitrary file bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "block.h"
#include "contract.h"
#include "movie_format.h"
#include "timeline.h"
#include "fuzz_support.h"
#include "riff.h"
#include "clip_decode.h"
#include "sound_clip.h"

namespace {

// Every byte of the block is read, so a short block shows up under ASan.
unsigned touch(const SoundClip& clip, std::size_t size)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += clip[i];
    return sum;
}

// Finds chunks and lists the way the AVI reader and the clip loader do, in a
// form whose type is taken from the input so that every input gets walked.
void walk(std::FILE* file, std::uint32_t form_type)
{
    RiffChunk riff;
    if (!riff_form(file, form_type, riff))
        return;
    static const std::uint32_t chunks[] = {pack_fourcc('f', 'm', 't', ' '), pack_fourcc('d', 'a', 't', 'a'),
                                           pack_fourcc('a', 'v', 'i', 'h'), pack_fourcc('i', 'd', 'x', '1')};
    static const std::uint32_t lists[] = {pack_fourcc('h', 'd', 'r', 'l'), pack_fourcc('m', 'o', 'v', 'i'),
                                          pack_fourcc('s', 't', 'r', 'l')};
    std::uint8_t head[64];
    std::size_t got = 0;
    for (std::uint32_t id : chunks) {
        RiffChunk ck;
        if (riff_find(file, riff.begin + 4, riff.end, id, ck))
            (void)riff_read(file, ck, head, sizeof head, got);
    }
    for (std::uint32_t type : lists) {
        RiffChunk list, inner;
        if (riff_find(file, riff.begin + 4, riff.end, FOURCC_LIST, list, type))
            (void)riff_find(file, list.begin + 4, list.end, pack_fourcc('s', 't', 'r', 'h'), inner);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Both halves of load_sound_clip in this process: the direct reader, and
    // the decoding its helper program runs.
    const char* name = kf::bytes_as_file(data, size);
    for (const ClipInput& input : CLIP_INPUTS) {
        const std::size_t bytes = static_cast<std::size_t>(input.frames) * TITLE_MOVIE.frame_audio_bytes();
        SoundClip clip = read_plain_clip(name, bytes);
        if (clip != nullptr)
            (void)touch(clip, bytes);
        clip = decode_clip(name, bytes);
        if (clip != nullptr)
            (void)touch(clip, bytes);
    }

    std::vector<std::uint8_t> copy(data, data + size);
    copy.push_back(0);  // fmemopen wants at least one byte
    File file(fmemopen(copy.data(), size == 0 ? 1 : size, "rb"));
    if (file == nullptr)
        return 0;
    walk(file.get(), size >= 12 ? get_fourcc(data + 8) : pack_fourcc('W', 'A', 'V', 'E'));
    return 0;
}
