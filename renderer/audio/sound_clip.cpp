#include "sound_clip.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "block.h"
#include "child.h"
#include "child_output.h"
#include "riff.h"
#include "fd.h"
#include "movie_format.h"
#include "helper_path.h"
#include "input_open.h"
#include "program_folder.h"

namespace {

constexpr std::uint64_t MOVIE_SOUND_BYTES_PER_SECOND =
    std::uint64_t{TITLE_MOVIE.sample_rate} * TITLE_MOVIE.sample_bytes;

// The "fmt " fields of the one format the movie stores: mono PCM.
bool is_movie_format(const std::uint8_t* fmt)
{
    return get_u16le(fmt) == WAVE_FORMAT_PCM                      // wFormatTag
           && get_u16le(fmt + 2) == 1                             // nChannels
           && get_u32le(fmt + 4) == TITLE_MOVIE.sample_rate       // nSamplesPerSec
           && get_u16le(fmt + 12) == TITLE_MOVIE.sample_bytes     // nBlockAlign
           && get_u16le(fmt + 14) == TITLE_MOVIE.bits_per_sample();  // wBitsPerSample
}

// Four characters of printable ASCII, as every writer names its chunks.
bool chunk_name(std::uint32_t id)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t c = id >> shift & 0xFF;
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// riff_find, and where that fails, the same walk forgiving a common writer's
// slip: a chunk of odd size written without its pad byte. At such a chunk the
// walk takes the header right after the data when that one is named like a
// chunk (a pad byte is zero), else the one after the pad byte as usual.
// Every step still moves forward, so the walk ends.
bool find_clip_chunk(std::FILE* file, std::uint64_t pos, std::uint64_t end, std::uint32_t id, RiffChunk& ck)
{
    if (riff_find(file, pos, end, id, ck))
        return true;
    for (; riff_chunk_at(file, pos, end, ck); pos = ck.next) {
        if (ck.id == id)
            return true;
        RiffChunk unpadded;
        if ((ck.size & 1) != 0 && riff_chunk_at(file, ck.next - 1, end, unpadded) && chunk_name(unpadded.id))
            ck.next -= 1;
    }
    return false;
}

// Runs the converter on the open file (as its standard input, so that the
// name is never opened again) and takes exactly byte_count bytes from it,
// within CLIP_CONVERSION_SECONDS.
SoundClip convert_clip(int fd, std::size_t byte_count, const std::string& converter)
{
    const std::string bytes = std::to_string(byte_count);
    SoundClip clip = new_block(byte_count);
    if (clip == nullptr || lseek(fd, 0, SEEK_SET) != 0)
        return nullptr;
    char* argv[] = {const_cast<char*>(converter.c_str()), const_cast<char*>(CLIP_FROM_STANDARD_INPUT),
                    const_cast<char*>(bytes.c_str()), nullptr};
    const ChildOutput out =
        run_child(converter.c_str(), argv, fd, clip.get(), byte_count, helper_seconds(CLIP_CONVERSION_SECONDS));
    // More than asked for: not the program we know.
    if (out.exit_code != 0 || out.size != byte_count || out.overflow)
        return nullptr;
    return clip;
}

}  // namespace

SoundClip read_plain_clip(int fd, std::size_t byte_count)
{
    // A stream of its own over the same open file: the name is not opened again.
    const int own = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    File file(own >= 0 ? fdopen(own, "rb") : nullptr);
    if (file == nullptr && own >= 0)
        close(own);
    RiffChunk wave, fmt, data;
    std::uint8_t format[16];
    std::size_t got = 0;
    if (file == nullptr || !riff_form(file.get(), pack_fourcc('W', 'A', 'V', 'E'), wave) ||
        !find_clip_chunk(file.get(), wave.begin + 4, wave.end, pack_fourcc('f', 'm', 't', ' '), fmt) ||
        !riff_read(file.get(), fmt, format, sizeof format, got) || got != sizeof format || !is_movie_format(format) ||
        !find_clip_chunk(file.get(), wave.begin + 4, wave.end, pack_fourcc('d', 'a', 't', 'a'), data))
        return nullptr;
    // The sound the file holds, not what a header may claim.
    if (data.end - data.begin > MAX_CLIP_SECONDS * MOVIE_SOUND_BYTES_PER_SECOND)
        return nullptr;
    // Only the chunk's whole samples, never what follows it; what the chunk
    // or the file lacks stays silent in the zero-filled block.
    SoundClip clip = new_block(byte_count);
    if (clip != nullptr)
        (void)riff_read(file.get(), data, clip.get(), std::min<std::uint64_t>(byte_count, data.size & ~1u), got);
    return clip;
}

SoundClip read_plain_clip(const char* file_name, std::size_t byte_count)
{
    const Fd fd(open_regular_input(file_name));
    return read_plain_clip(fd.fd, byte_count);
}

SoundClip load_sound_clip(int fd, std::size_t byte_count, const std::string& converter)
{
    if (fd < 0)
        return nullptr;
    SoundClip clip = read_plain_clip(fd, byte_count);
    if (clip != nullptr)
        return clip;
    // A file the walker cannot read in place (a chunk of odd size without its
    // pad byte, say) may still be sound to libsndfile.
    return convert_clip(fd, byte_count, converter);
}

SoundClip load_sound_clip(const char* file_name, std::size_t byte_count)
{
    const Fd fd(open_regular_input(file_name));
    return load_sound_clip(fd.fd, byte_count, clip_converter_path(program_folder()));
}

std::string clip_converter_path(const std::string& program_folder)
{
    return helper_path(program_folder, CLIP_PROGRAM);
}
