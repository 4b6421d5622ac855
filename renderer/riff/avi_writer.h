// The title movie: AVI 1.0, 8-bit DIB video at 5 fps and 16-bit mono PCM at
// 11025 Hz, interleaved frame by frame, then an index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "dib.h"

constexpr long AVI_MOVI_LIST = 4084;   // "LIST" "movi" header
constexpr long AVI_FIRST_CHUNK = 4096; // first frame's "01wb"
constexpr int AVI_MAX_FRAMES = 300;

// The file's length for a movie of F frames, to refuse sizes RIFF cannot hold.
inline std::uint64_t avi_file_size(std::uint32_t width, std::uint32_t height, int frames)
{
    return 4104 + static_cast<std::uint64_t>(frames) * (4458 + static_cast<std::uint64_t>(frame_stride(width)) * height);
}

struct MainAviHeader {
    std::uint32_t dwMicroSecPerFrame, dwMaxBytesPerSec, dwPaddingGranularity, dwFlags, dwTotalFrames,
        dwInitialFrames, dwStreams, dwSuggestedBufferSize, dwWidth, dwHeight;
};

struct AviStreamHeader {
    std::uint32_t fccType, fccHandler, dwFlags;
    std::uint16_t wPriority, wLanguage;
    std::uint32_t dwInitialFrames, dwScale, dwRate, dwStart, dwLength, dwSuggestedBufferSize, dwQuality,
        dwSampleSize;
    std::int16_t left, top, right, bottom;
};

struct BitmapInfoHeader {
    std::int32_t biWidth, biHeight;
    std::uint16_t biPlanes, biBitCount;
    std::uint32_t biCompression, biSizeImage;
    std::int32_t biXPelsPerMeter, biYPelsPerMeter;
    std::uint32_t biClrUsed, biClrImportant;
};

struct WaveFormat {
    std::uint16_t wFormatTag, nChannels;
    std::uint32_t nSamplesPerSec, nAvgBytesPerSec;
    std::uint16_t nBlockAlign, wBitsPerSample;
};

struct IndexEntry {
    std::uint32_t dwChunkId, dwFlags, dwOffset, dwSize;
};

// Each record in one write; 0 on success, 1 when it failed.
int write_avih(std::FILE* file, const MainAviHeader& h);
int write_strh(std::FILE* file, const AviStreamHeader& h);
int write_bitmap_info(std::FILE* file, const BitmapInfoHeader& h);
int write_wave_format(std::FILE* file, const WaveFormat& f);
int write_index_entry(std::FILE* file, const IndexEntry& e);

using FrameImageSource = std::function<const std::uint8_t*(int)>;  // pixel block or null
using FrameAudioSource = std::function<const std::uint8_t*(int)>;  // 4410 bytes

// file open for binary writing at position 0. Returns 0, or 1 when any write
// or seek failed (the movie is then incomplete).
int write_title_movie(std::FILE* file, int width, int height, int frames, const FrameImageSource& frame_image,
                      const FrameAudioSource& frame_audio);
