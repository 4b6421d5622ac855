// The title movie: AVI 1.0, 8-bit DIB video at 5 fps and 16-bit mono PCM at
// 11025 Hz, interleaved frame by frame, then an index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "contract.h"
#include "dib.h"
#include "frame_image.h"

class MovieFile;

constexpr long AVI_MOVI_LIST = 4084;   // "LIST" "movi" header
constexpr long AVI_FIRST_CHUNK = 4096; // first frame's "01wb"
constexpr int AVI_MAX_FRAMES = 300;

constexpr std::uint32_t AVI_FRAMES_PER_SECOND = FRAMES_PER_SECOND;
constexpr std::uint32_t AVI_SAMPLE_RATE = 11025;
constexpr std::uint32_t AVI_SAMPLE_BYTES = 2;  // 16-bit mono
constexpr std::uint32_t AVI_FRAME_SAMPLES = AVI_SAMPLE_RATE / AVI_FRAMES_PER_SECOND;
constexpr std::uint32_t AVI_FRAME_AUDIO_BYTES = AVI_FRAME_SAMPLES * AVI_SAMPLE_BYTES;

// The frames' pixels: 8-bit DIB, black and white alternating through the palette.
constexpr PixelFormat AVI_PIXELS = PALETTE_8;

constexpr std::uint32_t AVI_CHUNK_HEADER = 8;  // identifier and size
constexpr std::uint32_t AVI_INDEX_ENTRY = 16;

// The file's length for a movie of F frames, written into its RIFF header and
// used to refuse sizes RIFF cannot hold: the headers, each frame's two chunks
// and two index entries, the index's header.
inline std::uint64_t avi_file_size(std::uint32_t width, std::uint32_t height, int frames)
{
    const std::uint64_t per_frame = 2 * AVI_CHUNK_HEADER + AVI_FRAME_AUDIO_BYTES + 2 * AVI_INDEX_ENTRY +
                                    static_cast<std::uint64_t>(frame_stride(width, AVI_PIXELS.bytes_per_pixel)) * height;
    return AVI_FIRST_CHUNK + AVI_CHUNK_HEADER + static_cast<std::uint64_t>(frames) * per_frame;
}

// One frame's picture: rows bottom-up, padded to four bytes each, in
// AVI_PIXELS. Rows outside [band_begin, band_end) are black, and a
// large frame's black rows are written without reading them.
struct FramePicture {
    bool made = false;                     // false: no image (memory), an empty chunk
    const std::uint8_t* pixels = nullptr;  // every row; null only when all are black
    std::uint32_t band_begin = 0;
    std::uint32_t band_end = 0;
};

using FramePictureSource = std::function<FramePicture(int)>;
using FrameAudioSource = std::function<const std::uint8_t*(int)>;  // AVI_FRAME_AUDIO_BYTES

// The whole movie, front to back, at most AVI_MAX_FRAMES frames; every size
// is known before the first byte, so it is never gone back to. A frame
// without an image keeps its place: an empty "00db" chunk, then a "JUNK"
// chunk over the rest of the frame's bytes (a frame too small for a header
// is written black). Returns 0, or 1 when any write
// failed (the movie is then incomplete) or frames is out of range (nothing
// written). The caller finishes the file.
int write_title_movie(MovieFile& file, int width, int height, int frames, const FramePictureSource& frame_picture,
                      const FrameAudioSource& frame_audio);
