#include "sound_clip.h"

#include <cstdio>
#include <memory>

#include "block.h"
#include "chunk.h"

SoundClip load_sound_clip(const char* file_name, std::size_t byte_count)
{
    File file(std::fopen(file_name, "rb"));
    if (file == nullptr)
        return nullptr;
    ChunkInfo riff{};
    riff.fccType = pack_fourcc('W', 'A', 'V', 'E');
    if (find_list(file.get(), riff, nullptr, FOURCC_RIFF) != 0)
        return nullptr;
    ChunkInfo data{};
    data.ckid = pack_fourcc('d', 'a', 't', 'a');
    if (find_chunk(file.get(), data, &riff) != 0)
        return nullptr;
    // The data chunk's size is not consulted; only the file's end stops the
    // read, and the zero-filled block keeps what is missing silent.
    SoundClip clip = new_block(byte_count);
    if (clip != nullptr)
        (void)std::fread(clip.get(), 1, byte_count, file.get());
    return clip;
}
