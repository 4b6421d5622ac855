// Reading back a movie of the kind the writer makes: AVI with 8-bit palette
// DIB video and, optionally, PCM audio. Every size in the file is hostile:
// lengths are checked against their parent and the file, then clamped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "contract.h"

// Limits beyond which a file is refused or cut, so that a few hostile bytes
// cannot ask for gigabytes. A frame's picture is also refused when it is
// larger than the whole file: every movie of the kind holds a frame's place
// for each frame.
constexpr std::int32_t AVI_READ_MAX_SIDE = MAX_FRAME_SIDE;  // pixels, either side: every size the renderer makes
constexpr std::size_t AVI_READ_MAX_CHUNKS = 100000;        // stream chunks kept
constexpr std::size_t AVI_READ_MAX_AUDIO = 64u << 20;      // bytes of PCM

// Where one stream chunk's data lies in the file; size already clamped to
// the file and to the "movi" list.
struct AviChunkRef {
    std::uint32_t offset;
    std::uint32_t size;
};

struct AviMovieInfo {
    std::int32_t width = 0;               // pixels, 1..AVI_READ_MAX_SIDE
    std::int32_t height = 0;              // pixels, 1..AVI_READ_MAX_SIDE
    bool bottom_up = true;                // rows stored bottom row first
    std::uint32_t stride = 0;             // bytes per stored row
    std::uint32_t micro_sec_per_frame = 0;
    std::uint32_t total_frames = 0;       // as the main header says; 0 when it says nothing
    std::uint32_t palette[256] = {};      // 0x00RRGGBB; unused entries black
    int palette_size = 0;
    bool has_audio = false;               // a PCM stream was found
    std::uint16_t channels = 0;           // 1 or 2
    std::uint16_t bits_per_sample = 0;    // 8 or 16
    std::uint32_t samples_per_sec = 0;    // 1..192000
    std::vector<AviChunkRef> frames;      // video chunks in file order
    std::vector<AviChunkRef> audio;       // audio chunks in file order
};

// 0 when file holds such a movie and movie is filled; 1 otherwise (movie
// then describes nothing). The file position is left anywhere.
int read_avi_movie(std::FILE* file, AviMovieInfo& movie);

// Frame index's pixel block as stored: stride * height bytes. A chunk shorter
// than that reads as black (palette index 0) beyond its end. 0 on success;
// 1 when index is out of range or the file cannot be read.
int read_avi_frame(std::FILE* file, const AviMovieInfo& movie, std::size_t index, std::vector<std::uint8_t>& pixels);

// All audio chunks one after another, at most AVI_READ_MAX_AUDIO bytes and a
// whole number of sample frames. 0 on success (empty without audio); 1 when
// the file cannot be read.
int read_avi_audio(std::FILE* file, const AviMovieInfo& movie, std::vector<std::uint8_t>& pcm);
