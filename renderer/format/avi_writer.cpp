#include "avi_writer.h"

#include <algorithm>
#include <cstring>

#include "block.h"
#include "riff.h"
#include "movie_file.h"

namespace {

constexpr std::uint32_t AVIF_HASINDEX = 0x10;
constexpr std::uint32_t AVIIF_KEYFRAME = 0x10;
constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

constexpr std::uint32_t FOURCC_AVI = pack_fourcc('A', 'V', 'I', ' ');
constexpr std::uint32_t FOURCC_HDRL = pack_fourcc('h', 'd', 'r', 'l');
constexpr std::uint32_t FOURCC_AVIH = pack_fourcc('a', 'v', 'i', 'h');
constexpr std::uint32_t FOURCC_STRL = pack_fourcc('s', 't', 'r', 'l');
constexpr std::uint32_t FOURCC_STRH = pack_fourcc('s', 't', 'r', 'h');
constexpr std::uint32_t FOURCC_STRF = pack_fourcc('s', 't', 'r', 'f');
constexpr std::uint32_t FOURCC_JUNK = pack_fourcc('J', 'U', 'N', 'K');
constexpr std::uint32_t FOURCC_MOVI = pack_fourcc('m', 'o', 'v', 'i');
constexpr std::uint32_t FOURCC_IDX1 = pack_fourcc('i', 'd', 'x', '1');
constexpr std::uint32_t FOURCC_AUDIO_CHUNK = pack_fourcc('0', '1', 'w', 'b');
constexpr std::uint32_t FOURCC_VIDEO_CHUNK = pack_fourcc('0', '0', 'd', 'b');

// The records' sizes, and so the headers' layout, are fixed.
constexpr std::uint32_t AVIH_BYTES = 56;
constexpr std::uint32_t STRH_BYTES = 56;
constexpr std::uint32_t BITMAP_INFO_BYTES = 40;
constexpr std::uint32_t PALETTE_BYTES = 256 * 4;
constexpr std::uint32_t WAVE_FORMAT_BYTES = 18;
constexpr std::uint32_t VIDEO_STRL_SIZE =
    4 + CHUNK_HEADER_BYTES + STRH_BYTES + CHUNK_HEADER_BYTES + BITMAP_INFO_BYTES + PALETTE_BYTES;
constexpr std::uint32_t AUDIO_STRL_SIZE = 4 + CHUNK_HEADER_BYTES + STRH_BYTES + CHUNK_HEADER_BYTES + WAVE_FORMAT_BYTES;
constexpr std::uint32_t HDRL_SIZE =
    4 + CHUNK_HEADER_BYTES + AVIH_BYTES + CHUNK_HEADER_BYTES + VIDEO_STRL_SIZE + CHUNK_HEADER_BYTES + AUDIO_STRL_SIZE;
// Padding, so that the movie data starts at a fixed place.
constexpr std::uint32_t JUNK_SIZE = AVI_MOVI_LIST - (LIST_HEADER_BYTES + CHUNK_HEADER_BYTES + HDRL_SIZE) - CHUNK_HEADER_BYTES;
static_assert(AVI_FIRST_CHUNK == AVI_MOVI_LIST + LIST_HEADER_BYTES, "the first frame follows the movi list's type");

// A frame this small is still in the cache after it was drawn: on a file
// that cannot skip zeros it goes out whole, in one write. A larger one has
// its black rows written as zeros instead, so that only its band is read
// from memory.
constexpr std::size_t WARM_FRAME = 1u << 20;

}  // namespace

void write_avih(MovieFile& file, const MainAviHeader& h)
{
    std::uint8_t r[AVIH_BYTES] = {};
    put_u32le(r + 0, h.dwMicroSecPerFrame);
    put_u32le(r + 4, h.dwMaxBytesPerSec);
    put_u32le(r + 8, h.dwPaddingGranularity);
    put_u32le(r + 12, h.dwFlags);
    put_u32le(r + 16, h.dwTotalFrames);
    put_u32le(r + 20, h.dwInitialFrames);
    put_u32le(r + 24, h.dwStreams);
    put_u32le(r + 28, h.dwSuggestedBufferSize);
    put_u32le(r + 32, h.dwWidth);
    put_u32le(r + 36, h.dwHeight);
    // dwReserved[4] stay zero
    file.put(r, sizeof r);
}

void write_strh(MovieFile& file, const AviStreamHeader& h)
{
    std::uint8_t r[STRH_BYTES] = {};
    put_fourcc(r + 0, h.fccType);
    put_fourcc(r + 4, h.fccHandler);
    put_u32le(r + 8, h.dwFlags);
    put_u16le(r + 12, h.wPriority);
    put_u16le(r + 14, h.wLanguage);
    put_u32le(r + 16, h.dwInitialFrames);
    put_u32le(r + 20, h.dwScale);
    put_u32le(r + 24, h.dwRate);
    put_u32le(r + 28, h.dwStart);
    put_u32le(r + 32, h.dwLength);
    put_u32le(r + 36, h.dwSuggestedBufferSize);
    put_u32le(r + 40, h.dwQuality);
    put_u32le(r + 44, h.dwSampleSize);
    put_u16le(r + 48, static_cast<std::uint16_t>(h.left));  // rcFrame
    put_u16le(r + 50, static_cast<std::uint16_t>(h.top));
    put_u16le(r + 52, static_cast<std::uint16_t>(h.right));
    put_u16le(r + 54, static_cast<std::uint16_t>(h.bottom));
    file.put(r, sizeof r);
}

void write_bitmap_info(MovieFile& file, const BitmapInfoHeader& h)
{
    std::uint8_t r[BITMAP_INFO_BYTES] = {};
    put_u32le(r + 0, BITMAP_INFO_BYTES);  // biSize
    put_u32le(r + 4, static_cast<std::uint32_t>(h.biWidth));
    put_u32le(r + 8, static_cast<std::uint32_t>(h.biHeight));
    put_u16le(r + 12, h.biPlanes);
    put_u16le(r + 14, h.biBitCount);
    put_u32le(r + 16, h.biCompression);
    put_u32le(r + 20, h.biSizeImage);
    put_u32le(r + 24, static_cast<std::uint32_t>(h.biXPelsPerMeter));
    put_u32le(r + 28, static_cast<std::uint32_t>(h.biYPelsPerMeter));
    put_u32le(r + 32, h.biClrUsed);
    put_u32le(r + 36, h.biClrImportant);
    file.put(r, sizeof r);
}

void write_wave_format(MovieFile& file, const WaveFormat& f)
{
    std::uint8_t r[WAVE_FORMAT_BYTES] = {};
    put_u16le(r + 0, f.wFormatTag);
    put_u16le(r + 2, f.nChannels);
    put_u32le(r + 4, f.nSamplesPerSec);
    put_u32le(r + 8, f.nAvgBytesPerSec);
    put_u16le(r + 12, f.nBlockAlign);
    put_u16le(r + 14, f.wBitsPerSample);
    // cbSize stays zero
    file.put(r, sizeof r);
}

void write_index_entry(MovieFile& file, const IndexEntry& e)
{
    std::uint8_t r[AVI_INDEX_ENTRY];
    put_fourcc(r + 0, e.dwChunkId);
    put_u32le(r + 4, e.dwFlags);
    put_u32le(r + 8, e.dwOffset);
    put_u32le(r + 12, e.dwSize);
    file.put(r, sizeof r);
}

namespace {

void write_chunk_header(MovieFile& file, std::uint32_t id, std::uint32_t size)
{
    std::uint8_t r[CHUNK_HEADER_BYTES];
    put_chunk_header(r, id, size);
    file.put(r, sizeof r);
}

void write_list_header(MovieFile& file, std::uint32_t id, std::uint32_t size, std::uint32_t type)
{
    std::uint8_t r[LIST_HEADER_BYTES];
    put_list_header(r, id, size, type);
    file.put(r, sizeof r);
}

void write_main_header(MovieFile& file, std::uint32_t width, std::uint32_t height, std::uint32_t frames)
{
    MainAviHeader h{};
    h.dwMicroSecPerFrame = 1000000 / AVI_FRAMES_PER_SECOND;
    h.dwFlags = AVIF_HASINDEX;
    h.dwTotalFrames = frames;
    h.dwStreams = 2;
    h.dwWidth = width;
    h.dwHeight = height;
    write_chunk_header(file, FOURCC_AVIH, AVIH_BYTES);
    write_avih(file, h);
}

// 8-bit DIB frames; the palette repeats black and white.
void write_video_stream(MovieFile& file, std::uint32_t width, std::uint32_t height, std::uint32_t frames)
{
    const std::uint32_t frame_bytes = static_cast<std::uint32_t>(frame_stride(width)) * height;
    AviStreamHeader h{};
    h.fccType = pack_fourcc('v', 'i', 'd', 's');
    h.fccHandler = pack_fourcc('D', 'I', 'B', ' ');
    h.dwScale = 100;
    h.dwRate = AVI_FRAMES_PER_SECOND * h.dwScale;
    h.dwLength = frames;
    h.dwSuggestedBufferSize = frame_bytes;
    h.right = 640;  // always 640 x 480; the real size is in avih and strf
    h.bottom = 480;
    BitmapInfoHeader bitmap{};
    bitmap.biWidth = static_cast<std::int32_t>(width);
    bitmap.biHeight = static_cast<std::int32_t>(height);  // positive: rows bottom-up
    bitmap.biPlanes = 1;
    bitmap.biBitCount = 8;
    bitmap.biSizeImage = frame_bytes;
    bitmap.biClrUsed = 256;
    std::uint8_t palette[PALETTE_BYTES];
    for (std::uint32_t i = 0; i < 256; ++i)
        put_u32le(palette + 4 * i, i % 2 == 0 ? 0x00000000 : 0x00FFFFFF);  // blue, green, red, 0

    write_list_header(file, FOURCC_LIST, VIDEO_STRL_SIZE, FOURCC_STRL);
    write_chunk_header(file, FOURCC_STRH, STRH_BYTES);
    write_strh(file, h);
    write_chunk_header(file, FOURCC_STRF, BITMAP_INFO_BYTES + PALETTE_BYTES);
    write_bitmap_info(file, bitmap);
    file.put(palette, sizeof palette);
}

// 16-bit mono PCM, one block a sample.
void write_audio_stream(MovieFile& file, std::uint32_t frames)
{
    AviStreamHeader h{};
    h.fccType = pack_fourcc('a', 'u', 'd', 's');
    h.fccHandler = pack_fourcc(WAVE_FORMAT_PCM, 0, 0, 0);
    h.dwScale = AVI_SAMPLE_BYTES;
    h.dwRate = AVI_SAMPLE_RATE * AVI_SAMPLE_BYTES;
    h.dwLength = frames * AVI_FRAME_SAMPLES;
    h.dwSuggestedBufferSize = AVI_FRAME_AUDIO_BYTES;
    h.dwSampleSize = AVI_SAMPLE_BYTES;
    WaveFormat wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = 1;
    wave.nSamplesPerSec = AVI_SAMPLE_RATE;
    wave.nAvgBytesPerSec = AVI_SAMPLE_RATE * AVI_SAMPLE_BYTES;
    wave.nBlockAlign = AVI_SAMPLE_BYTES;
    wave.wBitsPerSample = 8 * AVI_SAMPLE_BYTES;

    write_list_header(file, FOURCC_LIST, AUDIO_STRL_SIZE, FOURCC_STRL);
    write_chunk_header(file, FOURCC_STRH, STRH_BYTES);
    write_strh(file, h);
    write_chunk_header(file, FOURCC_STRF, WAVE_FORMAT_BYTES);
    write_wave_format(file, wave);
}

// Silence is zeros, which a file may skip rather than write.
void write_audio(MovieFile& file, const std::uint8_t* audio)
{
    static const std::uint8_t silence[AVI_FRAME_AUDIO_BYTES] = {};
    if (std::memcmp(audio, silence, sizeof silence) == 0)
        file.put_zeros(sizeof silence);
    else
        file.put(audio, AVI_FRAME_AUDIO_BYTES);
}

// The frame's rows in file order: black below its band, the band, black above
// it; a small frame whole where zeros would be written anyway.
void write_frame(MovieFile& file, const FramePicture& picture, std::size_t stride, std::uint32_t height)
{
    if (picture.pixels != nullptr && !file.skips_zero_pages() && stride * height <= WARM_FRAME) {
        file.put(picture.pixels, stride * height);
        return;
    }
    const std::uint32_t begin = std::min(picture.band_begin, height);
    const std::uint32_t end = picture.pixels != nullptr ? std::clamp(picture.band_end, begin, height) : begin;
    file.put_zeros(begin * stride);
    if (end > begin)
        file.put(picture.pixels + begin * stride, (end - begin) * stride);
    file.put_zeros((height - end) * stride);
}

}  // namespace

int write_title_movie(MovieFile& file, int width, int height, int frames, const FramePictureSource& frame_picture,
                      const FrameAudioSource& frame_audio)
{
    if (frames < 0 || frames > AVI_MAX_FRAMES)
        return 1;
    const std::uint32_t w = static_cast<std::uint32_t>(width);
    const std::uint32_t h = static_cast<std::uint32_t>(height);
    const std::uint32_t f = static_cast<std::uint32_t>(frames);
    const std::size_t stride = frame_stride(w);
    const std::uint32_t frame_bytes = static_cast<std::uint32_t>(stride) * h;
    // Every size first: a frame's two chunks, the movi list, the index, the file.
    const std::uint32_t audio_chunk = CHUNK_HEADER_BYTES + AVI_FRAME_AUDIO_BYTES;
    const std::uint32_t frame_chunks = audio_chunk + CHUNK_HEADER_BYTES + frame_bytes;
    const std::uint32_t movi_size = 4 + f * frame_chunks;
    const std::uint32_t index_size = 2 * f * AVI_INDEX_ENTRY;
    const std::uint32_t riff_size = static_cast<std::uint32_t>(avi_file_size(w, h, frames) - CHUNK_HEADER_BYTES);

    write_list_header(file, FOURCC_RIFF, riff_size, FOURCC_AVI);
    write_list_header(file, FOURCC_LIST, HDRL_SIZE, FOURCC_HDRL);
    write_main_header(file, w, h, f);
    write_video_stream(file, w, h, f);
    write_audio_stream(file, f);
    write_chunk_header(file, FOURCC_JUNK, JUNK_SIZE);
    file.put_zeros(JUNK_SIZE);

    write_list_header(file, FOURCC_LIST, movi_size, FOURCC_MOVI);
    std::uint32_t video_sizes[AVI_MAX_FRAMES];
    for (int i = 0; i < frames; ++i) {
        write_chunk_header(file, FOURCC_AUDIO_CHUNK, AVI_FRAME_AUDIO_BYTES);
        write_audio(file, frame_audio(i));

        const FramePicture picture = frame_picture(i);
        if (picture.made || frame_bytes < CHUNK_HEADER_BYTES) {
            video_sizes[i] = frame_bytes;
            write_chunk_header(file, FOURCC_VIDEO_CHUNK, frame_bytes);
            if (picture.made)
                write_frame(file, picture, stride, h);
            else
                file.put_zeros(frame_bytes);
        } else {
            // No image (memory): an empty chunk, and the frame's place kept.
            video_sizes[i] = 0;
            write_chunk_header(file, FOURCC_VIDEO_CHUNK, 0);
            write_chunk_header(file, FOURCC_JUNK, frame_bytes - CHUNK_HEADER_BYTES);
            file.put_zeros(frame_bytes - CHUNK_HEADER_BYTES);
        }
    }

    // Offsets count from the movi list's type.
    write_chunk_header(file, FOURCC_IDX1, index_size);
    for (std::uint32_t i = 0; i < f; ++i) {
        const std::uint32_t audio_offset = 4 + i * frame_chunks;
        write_index_entry(file, {FOURCC_AUDIO_CHUNK, 0, audio_offset, AVI_FRAME_AUDIO_BYTES});
        write_index_entry(file, {FOURCC_VIDEO_CHUNK, AVIIF_KEYFRAME, audio_offset + audio_chunk, video_sizes[i]});
    }
    return file.failed() ? 1 : 0;
}
