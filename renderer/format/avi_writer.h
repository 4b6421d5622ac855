// The title movie in AVI 1.0: TITLE_MOVIE's streams (movie_format.h), DIB
// frames and PCM sound, interleaved frame by frame, then an index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "dib.h"
#include "movie_format.h"

class MovieFile;

constexpr long AVI_MOVI_LIST = 4084;   // "LIST" "movi" header
constexpr long AVI_FIRST_CHUNK = 4096; // first frame's "01wb"
constexpr int AVI_MAX_FRAMES = 300;

constexpr std::uint32_t AVI_CHUNK_HEADER = 8;  // identifier and size
constexpr std::uint32_t AVI_INDEX_ENTRY = 16;

// The file's length for a movie of F frames, written into its RIFF header and
// used to refuse sizes RIFF cannot hold: the headers, each frame's two chunks
// and two index entries, the index's header.
inline std::uint64_t avi_file_size(std::uint32_t width, std::uint32_t height, int frames)
{
    const std::uint64_t per_frame =
        2 * AVI_CHUNK_HEADER + TITLE_MOVIE.frame_audio_bytes() + 2 * AVI_INDEX_ENTRY +
        static_cast<std::uint64_t>(frame_stride(width, TITLE_MOVIE.pixels.bytes_per_pixel)) * height;
    return AVI_FIRST_CHUNK + AVI_CHUNK_HEADER + static_cast<std::uint64_t>(frames) * per_frame;
}

// One frame's picture: rows bottom-up, padded to four bytes each, in
// TITLE_MOVIE's pixels. Rows outside [band_begin, band_end) are black, and a
// large frame's black rows are written without reading them.
struct FramePicture {
    bool made = false;                     // false: no image (memory), an empty chunk
    const std::uint8_t* pixels = nullptr;  // every row; null only when all are black
    std::uint32_t band_begin = 0;
    std::uint32_t band_end = 0;
};

using FramePictureSource = std::function<FramePicture(int)>;
using FrameAudioSource = std::function<const std::uint8_t*(int)>;  // TITLE_MOVIE.frame_audio_bytes()

// The whole movie, front to back, at most AVI_MAX_FRAMES frames; every size
// is known before the first byte, so it is never gone back to. A frame
// without an image keeps its place: an empty "00db" chunk, then a "JUNK"
// chunk over the rest of the frame's bytes (a frame too small for a header
// is written black). The palette shows index 0 in the background's colour
// and index 1 in the text's. Returns 0, or 1 when any write
// failed (the movie is then incomplete) or frames is out of range (nothing
// written). The caller finishes the file.
int write_title_movie(MovieFile& file, int width, int height, int frames, const FramePictureSource& frame_picture,
                      const FrameAudioSource& frame_audio, const TitleColours& colours = DEFAULT_COLOURS);
