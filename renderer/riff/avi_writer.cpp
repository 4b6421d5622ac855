/*
 * Writes the whole title movie: the header lists, padding, one sound and one picture chunk for
 * each frame, then the index. write_title_movie drives it through RiffOut, which begins and ends
 * the nested chunks and remembers a failed write. Nested chunks must be ended in the reverse of
 * the order they were begun, and the offsets and sizes noted while the frames go out are what the
 * index is made from. The functions for single records place their fields byte by byte, so neither
 * struct padding nor the machine's byte order reaches the file.
 */
#include "avi_writer.h"

#include <algorithm>

#include "block.h"
#include "chunk.h"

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

// Black rows are written from one block of zeros, as large as the stream's
// window so that whole blocks pass it; the same few pages stay in the cache.
constexpr std::size_t ZERO_BLOCK = 256 * 1024;
// A frame this small is still in the cache after it was drawn: it goes out
// whole, in one write. A larger one has its black rows written from the zero
// block instead, so that only its band is read from memory.
constexpr std::size_t WARM_FRAME = 1u << 20;

}  // namespace

int write_avih(std::FILE* file, const MainAviHeader& h)
{
    // Ten 4-byte fields take 40 bytes and the reserved words the other 16, so the array must start
    // zeroed.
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
    // 18 bytes, not 16: the trailing cbSize is part of the record, and only the zeroed array
    // supplies it.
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

namespace {

// The chunk layer with one sticky error: a failed write does not stop the
// movie, and the caller learns of it once, at the end.
class RiffOut {
public:
    explicit RiffOut(std::FILE* file) : m_file(file) {}

    std::FILE* file() const { return m_file; }
    bool failed() const { return m_failed; }
    void check(int result) { m_failed |= result != 0; }
    long tell() const { return std::ftell(m_file); }

    ChunkInfo begin_chunk(std::uint32_t id)
    {
        ChunkInfo ck;
        ck.ckid = id;
        check(create_chunk(m_file, ck, 0));
        return ck;
    }
    ChunkInfo begin_list(std::uint32_t mode, std::uint32_t type)
    {
        ChunkInfo ck;
        ck.fccType = type;
        check(create_chunk(m_file, ck, mode));
        return ck;
    }
    void end(ChunkInfo& ck) { check(ascend_chunk(m_file, ck)); }
    void write(const std::uint8_t* data, std::size_t size) { check(write_record(m_file, data, size)); }

private:
    std::FILE* m_file;
    bool m_failed = false;
};

void write_main_header(RiffOut& out, std::uint32_t width, std::uint32_t height, std::uint32_t frames)
{
    MainAviHeader h{};
    h.dwMicroSecPerFrame = 1000000 / AVI_FRAMES_PER_SECOND;
    h.dwFlags = AVIF_HASINDEX;
    h.dwTotalFrames = frames;
    h.dwStreams = 2;
    h.dwWidth = width;
    h.dwHeight = height;
    ChunkInfo avih = out.begin_chunk(FOURCC_AVIH);
    out.check(write_avih(out.file(), h));
    out.end(avih);
}

// A stream's list: its header, then its format as write_format writes it.
template <typename WriteFormat>
void write_stream_list(RiffOut& out, const AviStreamHeader& header, WriteFormat write_format)
{
    ChunkInfo strl = out.begin_list(CHUNK_LIST, FOURCC_STRL);
    ChunkInfo strh = out.begin_chunk(FOURCC_STRH);
    out.check(write_strh(out.file(), header));
    out.end(strh);
    ChunkInfo strf = out.begin_chunk(FOURCC_STRF);
    // The caller's function must write between these two calls, so that its bytes become the data
    // of strf. It may capture locals by reference because it is run here and not kept.
    write_format();
    out.end(strf);
    out.end(strl);
}

// 8-bit DIB frames; the palette repeats black and white.
void write_video_stream(RiffOut& out, std::uint32_t width, std::uint32_t height, std::uint32_t frames)
{
    // Rows are padded to the stride, so this is not simply width times height. write_title_movie
    // computes the same number for the index, and the two must agree.
    const std::uint32_t frame_bytes = static_cast<std::uint32_t>(frame_stride(width)) * height;
    AviStreamHeader h{};
    h.fccType = pack_fourcc('v', 'i', 'd', 's');
    h.fccHandler = pack_fourcc('D', 'I', 'B', ' ');
    h.dwScale = 100;
    // Rate over scale is the frame rate: 500 / 100 = 5.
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
    write_stream_list(out, h, [&] {
        out.check(write_bitmap_info(out.file(), bitmap));
        // Even entries are black and odd ones white. Entry 0 has to stay black, because
        // write_frame uses zero bytes as black pixels.
        for (int i = 0; i < 256; ++i)
            out.check(write_u32le(out.file(), i % 2 == 0 ? 0x00000000 : 0x00FFFFFF));  // blue, green, red, 0
    });
}

// 16-bit mono PCM, one block a sample.
void write_audio_stream(RiffOut& out, std::uint32_t frames)
{
    AviStreamHeader h{};
    h.fccType = pack_fourcc('a', 'u', 'd', 's');
    h.fccHandler = pack_fourcc(WAVE_FORMAT_PCM, 0, 0, 0);
    // Rate over scale is the sample rate, 22050 / 2 = 11025, so dwLength counts samples: 2205 for
    // each frame.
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
    write_stream_list(out, h, [&] { out.check(write_wave_format(out.file(), wave)); });
}

void write_zeros(RiffOut& out, const Block& zeros, std::size_t size)
{
    // 600000 bytes go out as 262144, 262144 and 75712; a size of 0 writes nothing. The block
    // passed in must hold at least ZERO_BLOCK bytes.
    for (std::size_t n; size > 0; size -= n) {
        n = std::min(size, ZERO_BLOCK);
        out.write(zeros.get(), n);
    }
}

// The frame's rows in file order: a small frame whole; a large one black
// below its band, the band, black above it.
void write_frame(RiffOut& out, const FramePicture& picture, std::size_t stride, std::uint32_t height,
                 const Block& zeros)
{
    // With stride 640 and height 480, the 307200 bytes are within the limit of 1048576 and go out
    // whole, the band ignored. Null pixels stand for an all-black frame and take the path below at
    // any size.
    if (picture.pixels != nullptr && stride * height <= WARM_FRAME) {
        out.write(picture.pixels, stride * height);
        return;
    }
    // Clamping keeps begin <= end <= height, so the three parts add up to stride * height whatever
    // the band says. With stride 1920, height 1080 and a band from 500 to 600, they are 960000,
    // 192000 and 921600 bytes, together 2073600. Without pixels the band is empty and black fills
    // the frame.
    const std::uint32_t begin = std::min(picture.band_begin, height);
    const std::uint32_t end = picture.pixels != nullptr ? std::clamp(picture.band_end, begin, height) : begin;
    write_zeros(out, zeros, begin * stride);
    if (end > begin)
        out.write(picture.pixels + begin * stride, (end - begin) * stride);
    write_zeros(out, zeros, (height - end) * stride);
}

}  // namespace

int write_title_movie(std::FILE* file, int width, int height, int frames, const FramePictureSource& frame_picture,
                      const FrameAudioSource& frame_audio)
{
    // The arrays of offsets and sizes below hold AVI_MAX_FRAMES entries, so this test must come
    // before the loop that fills them. 0 frames is allowed and gives an empty movi list and index.
    if (frames < 0 || frames > AVI_MAX_FRAMES)
        return 1;
    const std::uint32_t w = static_cast<std::uint32_t>(width);
    const std::uint32_t h = static_cast<std::uint32_t>(height);
    const std::uint32_t f = static_cast<std::uint32_t>(frames);
    const std::size_t stride = frame_stride(w);
    // Needs a width and height for which stride * height fits in 32 bits, as chunk sizes and index
    // entries hold no more.
    const std::uint32_t frame_bytes = static_cast<std::uint32_t>(stride) * h;
    const Block zeros = new_block(ZERO_BLOCK);
    if (zeros == nullptr)
        return 1;
    RiffOut out(file);

    ChunkInfo riff = out.begin_list(CHUNK_RIFF, FOURCC_AVI);
    ChunkInfo hdrl = out.begin_list(CHUNK_LIST, FOURCC_HDRL);
    write_main_header(out, w, h, f);
    write_video_stream(out, w, h, f);
    write_audio_stream(out, f);
    out.end(hdrl);

    // Padding, so that the movie data starts at a fixed place.
    ChunkInfo junk = out.begin_chunk(FOURCC_JUNK);
    // Taken after the JUNK header, so only its data is left to fill. The headers take 1338 bytes
    // and the JUNK header 8, so this is 1346 and 2738 zeros follow. Headers grown past 4084 could
    // not be padded to the fixed place, and the movie is given up with its chunks still open.
    const long here = out.tell();
    if (here < 0 || here > AVI_MOVI_LIST)
        return 1;
    write_zeros(out, zeros, static_cast<std::size_t>(AVI_MOVI_LIST - here));
    out.end(junk);

    ChunkInfo movi = out.begin_list(CHUNK_LIST, FOURCC_MOVI);
    // The list starts at 4084 and its type stands 8 bytes on, at 4092; the first sound chunk, at
    // 4096, thus gets offset 4.
    const long movi_type = static_cast<long>(movi.data_offset);  // index offsets count from here
    std::uint32_t audio_offsets[AVI_MAX_FRAMES];
    std::uint32_t video_offsets[AVI_MAX_FRAMES];
    std::uint32_t video_sizes[AVI_MAX_FRAMES];
    for (int i = 0; i < frames; ++i) {
        // Taken before begin_chunk, so that the offset leads to the chunk's header and not to its
        // data.
        audio_offsets[i] = static_cast<std::uint32_t>(out.tell() - movi_type);
        ChunkInfo wb = out.begin_chunk(FOURCC_AUDIO_CHUNK);
        // The sound is written before the picture is asked for, so the pointer need only stay
        // valid for this one write.
        out.write(frame_audio(i), AVI_FRAME_AUDIO_BYTES);
        out.end(wb);

        video_offsets[i] = static_cast<std::uint32_t>(out.tell() - movi_type);
        ChunkInfo db = out.begin_chunk(FOURCC_VIDEO_CHUNK);
        // A frame that could not be made (memory) stays an empty chunk.
        const FramePicture picture = frame_picture(i);
        // The index must agree with the chunk: 0 bytes for a frame that was not made. A frame made
        // with null pixels still has its full size, all black.
        video_sizes[i] = picture.made ? frame_bytes : 0;
        if (picture.made)
            write_frame(out, picture, stride, h, zeros);
        out.end(db);
    }
    out.end(movi);

    ChunkInfo idx1 = out.begin_chunk(FOURCC_IDX1);
    // Entries follow the order of the chunks in the file, sound before picture. Each picture is
    // stored complete, without reference to another, hence the key-frame flag on its entry.
    for (int i = 0; i < frames; ++i) {
        out.check(write_index_entry(file, {FOURCC_AUDIO_CHUNK, 0, audio_offsets[i], AVI_FRAME_AUDIO_BYTES}));
        out.check(write_index_entry(file, {FOURCC_VIDEO_CHUNK, AVIIF_KEYFRAME, video_offsets[i], video_sizes[i]}));
    }
    out.end(idx1);
    out.end(riff);
    // The file is left open: closing it, and noticing a failure to flush the last buffered bytes,
    // is up to the caller.
    return out.failed() ? 1 : 0;
}
