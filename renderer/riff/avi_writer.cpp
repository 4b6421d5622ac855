#include "avi_writer.h"

#include <vector>

#include "chunk.h"

namespace {

constexpr std::uint32_t AVIF_HASINDEX = 0x10;
constexpr std::uint32_t AVIIF_KEYFRAME = 0x10;

}  // namespace

int write_avih(std::FILE* file, const MainAviHeader& h)
{
    std::uint8_t r[56] = {};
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
    return write_record(file, r, sizeof r);
}

int write_strh(std::FILE* file, const AviStreamHeader& h)
{
    std::uint8_t r[56] = {};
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
    return write_record(file, r, sizeof r);
}

int write_bitmap_info(std::FILE* file, const BitmapInfoHeader& h)
{
    std::uint8_t r[40] = {};
    put_u32le(r + 0, 40);  // biSize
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
    return write_record(file, r, sizeof r);
}

int write_wave_format(std::FILE* file, const WaveFormat& f)
{
    std::uint8_t r[18] = {};
    put_u16le(r + 0, f.wFormatTag);
    put_u16le(r + 2, f.nChannels);
    put_u32le(r + 4, f.nSamplesPerSec);
    put_u32le(r + 8, f.nAvgBytesPerSec);
    put_u16le(r + 12, f.nBlockAlign);
    put_u16le(r + 14, f.wBitsPerSample);
    // cbSize stays zero
    return write_record(file, r, sizeof r);
}

int write_index_entry(std::FILE* file, const IndexEntry& e)
{
    std::uint8_t r[16];
    put_fourcc(r + 0, e.dwChunkId);
    put_u32le(r + 4, e.dwFlags);
    put_u32le(r + 8, e.dwOffset);
    put_u32le(r + 12, e.dwSize);
    return write_record(file, r, sizeof r);
}

int write_title_movie(std::FILE* file, int width, int height, int frames, const FrameImageSource& frame_image,
                      const FrameAudioSource& frame_audio)
{
    if (frames < 0 || frames > AVI_MAX_FRAMES)
        return 1;
    const std::uint32_t w = static_cast<std::uint32_t>(width);
    const std::uint32_t h = static_cast<std::uint32_t>(height);
    const std::uint32_t frame_bytes = static_cast<std::uint32_t>(frame_stride(w)) * h;
    const std::uint32_t audio_bytes = 4410;
    const std::uint32_t f = static_cast<std::uint32_t>(frames);
    int failed = 0;

    ChunkInfo riff{}, hdrl{}, avih{}, strl{}, strh{}, strf{}, junk{}, movi{}, idx1{};
    riff.fccType = pack_fourcc('A', 'V', 'I', ' ');
    failed |= create_chunk(file, riff, CHUNK_RIFF);
    hdrl.fccType = pack_fourcc('h', 'd', 'r', 'l');
    failed |= create_chunk(file, hdrl, CHUNK_LIST);

    avih.ckid = pack_fourcc('a', 'v', 'i', 'h');
    failed |= create_chunk(file, avih, 0);
    MainAviHeader main{};
    main.dwMicroSecPerFrame = 200000;
    main.dwFlags = AVIF_HASINDEX;
    main.dwTotalFrames = f;
    main.dwStreams = 2;
    main.dwWidth = w;
    main.dwHeight = h;
    failed |= write_avih(file, main);
    failed |= ascend_chunk(file, avih);

    // Video stream: 8-bit DIB, two colours repeated over the palette.
    strl = {};
    strl.fccType = pack_fourcc('s', 't', 'r', 'l');
    failed |= create_chunk(file, strl, CHUNK_LIST);
    strh = {};
    strh.ckid = pack_fourcc('s', 't', 'r', 'h');
    failed |= create_chunk(file, strh, 0);
    AviStreamHeader video{};
    video.fccType = pack_fourcc('v', 'i', 'd', 's');
    video.fccHandler = pack_fourcc('D', 'I', 'B', ' ');
    video.dwScale = 100;
    video.dwRate = 500;
    video.dwLength = f;
    video.dwSuggestedBufferSize = frame_bytes;
    video.right = 640;  // always 640 x 480; the real size is in avih and strf
    video.bottom = 480;
    failed |= write_strh(file, video);
    failed |= ascend_chunk(file, strh);
    strf = {};
    strf.ckid = pack_fourcc('s', 't', 'r', 'f');
    failed |= create_chunk(file, strf, 0);
    BitmapInfoHeader bitmap{};
    bitmap.biWidth = width;
    bitmap.biHeight = height;
    bitmap.biPlanes = 1;
    bitmap.biBitCount = 8;
    bitmap.biSizeImage = frame_bytes;
    bitmap.biClrUsed = 256;
    failed |= write_bitmap_info(file, bitmap);
    for (int i = 0; i < 256; ++i)
        failed |= write_u32le(file, i % 2 == 0 ? 0x00000000 : 0x00FFFFFF);
    failed |= ascend_chunk(file, strf);
    failed |= ascend_chunk(file, strl);

    // Audio stream: 16-bit mono PCM, one block a sample.
    strl = {};
    strl.fccType = pack_fourcc('s', 't', 'r', 'l');
    failed |= create_chunk(file, strl, CHUNK_LIST);
    strh = {};
    strh.ckid = pack_fourcc('s', 't', 'r', 'h');
    failed |= create_chunk(file, strh, 0);
    AviStreamHeader audio{};
    audio.fccType = pack_fourcc('a', 'u', 'd', 's');
    audio.fccHandler = pack_fourcc(1, 0, 0, 0);
    audio.dwScale = 2;
    audio.dwRate = 22050;
    audio.dwLength = f * 2205;
    audio.dwSuggestedBufferSize = audio_bytes;
    audio.dwSampleSize = 2;
    failed |= write_strh(file, audio);
    failed |= ascend_chunk(file, strh);
    strf = {};
    strf.ckid = pack_fourcc('s', 't', 'r', 'f');
    failed |= create_chunk(file, strf, 0);
    WaveFormat wave{};
    wave.wFormatTag = 1;
    wave.nChannels = 1;
    wave.nSamplesPerSec = 11025;
    wave.nAvgBytesPerSec = 22050;
    wave.nBlockAlign = 2;
    wave.wBitsPerSample = 16;
    failed |= write_wave_format(file, wave);
    failed |= ascend_chunk(file, strf);
    failed |= ascend_chunk(file, strl);
    failed |= ascend_chunk(file, hdrl);

    // Pad the headers so that the movie data starts at a fixed place.
    junk.ckid = pack_fourcc('J', 'U', 'N', 'K');
    failed |= create_chunk(file, junk, 0);
    const long here = std::ftell(file);
    if (here < 0 || here > AVI_MOVI_LIST)
        return 1;
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(AVI_MOVI_LIST - here));
    failed |= write_record(file, zeros.data(), zeros.size());
    failed |= ascend_chunk(file, junk);

    movi.fccType = pack_fourcc('m', 'o', 'v', 'i');
    failed |= create_chunk(file, movi, CHUNK_LIST);
    const long movi_type = static_cast<long>(movi.data_offset);

    std::uint32_t audio_offsets[AVI_MAX_FRAMES];
    std::uint32_t video_offsets[AVI_MAX_FRAMES];
    std::uint32_t video_sizes[AVI_MAX_FRAMES];
    for (int i = 0; i < frames; ++i) {
        ChunkInfo wb{};
        wb.ckid = pack_fourcc('0', '1', 'w', 'b');
        audio_offsets[i] = static_cast<std::uint32_t>(std::ftell(file) - movi_type);
        failed |= create_chunk(file, wb, 0);
        failed |= write_record(file, frame_audio(i), audio_bytes);
        failed |= ascend_chunk(file, wb);

        ChunkInfo db{};
        db.ckid = pack_fourcc('0', '0', 'd', 'b');
        video_offsets[i] = static_cast<std::uint32_t>(std::ftell(file) - movi_type);
        failed |= create_chunk(file, db, 0);
        // A frame that could not be made (memory) stays an empty chunk.
        const std::uint8_t* pixels = frame_image(i);
        video_sizes[i] = pixels != nullptr ? frame_bytes : 0;
        if (pixels != nullptr)
            failed |= write_record(file, pixels, frame_bytes);
        failed |= ascend_chunk(file, db);
    }
    failed |= ascend_chunk(file, movi);

    idx1.ckid = pack_fourcc('i', 'd', 'x', '1');
    failed |= create_chunk(file, idx1, 0);
    for (int i = 0; i < frames; ++i) {
        failed |= write_index_entry(file, {pack_fourcc('0', '1', 'w', 'b'), 0, audio_offsets[i], audio_bytes});
        failed |= write_index_entry(file, {pack_fourcc('0', '0', 'd', 'b'), AVIIF_KEYFRAME, video_offsets[i], video_sizes[i]});
    }
    failed |= ascend_chunk(file, idx1);
    failed |= ascend_chunk(file, riff);
    return failed;
}
