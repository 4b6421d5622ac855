#include "avi_writer.h"

#include <algorithm>
#include <cstring>

#include "block.h"
#include "riff.h"
#include "movie_file.h"

namespace {

constexpr std::uint32_t AVIF_HASINDEX = 0x10;
constexpr std::uint32_t AVIIF_KEYFRAME = 0x10;

constexpr std::uint32_t FOURCC_AVI = pack_fourcc('A', 'V', 'I', ' ');
constexpr std::uint32_t FOURCC_HDRL = pack_fourcc('h', 'd', 'r', 'l');
constexpr std::uint32_t FOURCC_AVIH = pack_fourcc('a', 'v', 'i', 'h');
constexpr std::uint32_t FOURCC_STRL = pack_fourcc('s', 't', 'r', 'l');
constexpr std::uint32_t FOURCC_STRH = pack_fourcc('s', 't', 'r', 'h');
constexpr std::uint32_t FOURCC_STRF = pack_fourcc('s', 't', 'r', 'f');
constexpr std::uint32_t FOURCC_VIDS = pack_fourcc('v', 'i', 'd', 's');
constexpr std::uint32_t FOURCC_AUDS = pack_fourcc('a', 'u', 'd', 's');
constexpr std::uint32_t FOURCC_DIB = pack_fourcc('D', 'I', 'B', ' ');
constexpr std::uint32_t FOURCC_JUNK = pack_fourcc('J', 'U', 'N', 'K');
constexpr std::uint32_t FOURCC_MOVI = pack_fourcc('m', 'o', 'v', 'i');
constexpr std::uint32_t FOURCC_IDX1 = pack_fourcc('i', 'd', 'x', '1');
constexpr std::uint32_t FOURCC_AUDIO_CHUNK = pack_fourcc('0', '1', 'w', 'b');
constexpr std::uint32_t FOURCC_VIDEO_CHUNK = pack_fourcc('0', '0', 'd', 'b');

// A frame this small is still in the cache after it was drawn: on a file
// that cannot skip zeros it goes out whole, in one write. A larger one has
// its black rows written as zeros instead, so that only its band is read
// from memory.
constexpr std::size_t WARM_FRAME = 1u << 20;

static_assert(AVI_FIRST_CHUNK == AVI_MOVI_LIST + LIST_HEADER_BYTES, "the first frame follows the movi list's type");

// The main AVI header of a movie of two streams.
void put_main_header(ChunkWriter& w, std::uint32_t width, std::uint32_t height, std::uint32_t frames)
{
    w.put_u32(1000000 / TITLE_MOVIE.frames_per_second);  // dwMicroSecPerFrame
    w.put_u32(0);                                        // dwMaxBytesPerSec
    w.put_u32(0);                                        // dwPaddingGranularity
    w.put_u32(AVIF_HASINDEX);                            // dwFlags
    w.put_u32(frames);                                   // dwTotalFrames
    w.put_u32(0);                                        // dwInitialFrames
    w.put_u32(2);                                        // dwStreams
    w.put_u32(0);                                        // dwSuggestedBufferSize
    w.put_u32(width);                                    // dwWidth
    w.put_u32(height);                                   // dwHeight
    w.put_zeros(4 * 4);                                  // dwReserved[4]
}

// What a stream's header says of it, in the order of its fields.
struct StreamHeader {
    std::uint32_t type;
    std::uint32_t handler;
    std::uint32_t scale;  // rate / scale: units a second
    std::uint32_t rate;
    std::uint32_t length;  // in units
    std::uint32_t buffer_size;
    std::uint32_t sample_size;  // bytes a unit; 0: a unit is a chunk
    std::uint16_t right;        // of rcFrame, whose left and top are 0
    std::uint16_t bottom;
};

void put_stream_header(ChunkWriter& w, const StreamHeader& h)
{
    w.put_fourcc(h.type);      // fccType
    w.put_fourcc(h.handler);   // fccHandler
    w.put_u32(0);              // dwFlags
    w.put_u16(0);              // wPriority
    w.put_u16(0);              // wLanguage
    w.put_u32(0);              // dwInitialFrames
    w.put_u32(h.scale);        // dwScale
    w.put_u32(h.rate);         // dwRate
    w.put_u32(0);              // dwStart
    w.put_u32(h.length);       // dwLength
    w.put_u32(h.buffer_size);  // dwSuggestedBufferSize
    w.put_u32(0);              // dwQuality
    w.put_u32(h.sample_size);  // dwSampleSize
    w.put_u16(0);              // rcFrame.left
    w.put_u16(0);              // rcFrame.top
    w.put_u16(h.right);        // rcFrame.right
    w.put_u16(h.bottom);       // rcFrame.bottom
}

// The palette of TITLE_MOVIE's pixels in the movie's colours.
struct TitlePalette {
    std::uint32_t entries[BITMAP_PALETTE_ENTRIES];
    explicit TitlePalette(const TitleColours& colours) : entries()
    {
        static_assert(TITLE_MOVIE.pixels.bytes_per_pixel == PALETTE_8.bytes_per_pixel &&
                          TITLE_MOVIE.pixels.white == PALETTE_8.white,
                      "the movie's pixels are PALETTE_8's");
        for (std::uint32_t i = 0; i < BITMAP_PALETTE_ENTRIES; ++i)
            entries[i] = palette_8_colour(i, colours);
    }
};

// The headers, from the RIFF form's start to the movi list's type, built
// whole from the sizes computed before and written in one piece. False when
// they do not end where the first frame's chunk begins (nothing written).
bool write_headers(MovieFile& file, std::uint32_t width, std::uint32_t height, std::uint32_t frames,
                   std::uint32_t riff_size, std::uint32_t movi_size, const TitleColours& colours)
{
    const MovieStreams& m = TITLE_MOVIE;
    const std::uint32_t frame_bytes =
        static_cast<std::uint32_t>(frame_stride(width, m.pixels.bytes_per_pixel)) * height;
    std::uint8_t buffer[AVI_FIRST_CHUNK];
    ChunkWriter w(buffer, sizeof buffer);

    w.put_tag(FOURCC_RIFF, riff_size);  // the whole file but this header
    w.put_fourcc(FOURCC_AVI);
    const std::size_t hdrl = w.start_list(FOURCC_LIST, FOURCC_HDRL);
    const std::size_t avih = w.start_tag(FOURCC_AVIH);
    put_main_header(w, width, height, frames);
    w.end_tag(avih);

    // The video: a DIB a frame.
    const std::size_t video = w.start_list(FOURCC_LIST, FOURCC_STRL);
    const std::size_t video_strh = w.start_tag(FOURCC_STRH);
    put_stream_header(w, {FOURCC_VIDS, FOURCC_DIB,
                          100, m.frames_per_second * 100,  // frames per 100 s
                          frames, frame_bytes,
                          0,           // a frame a chunk
                          640, 480});  // always; the real size is in avih and strf
    w.end_tag(video_strh);
    const std::size_t video_strf = w.start_tag(FOURCC_STRF);
    put_bitmap_header(w, width, height, m.pixels.bytes_per_pixel, TitlePalette(colours).entries);
    w.end_tag(video_strf);
    w.end_tag(video);

    // The sound: mono PCM, one block a sample.
    const std::size_t audio = w.start_list(FOURCC_LIST, FOURCC_STRL);
    const std::size_t audio_strh = w.start_tag(FOURCC_STRH);
    put_stream_header(w, {FOURCC_AUDS, pack_fourcc(WAVE_FORMAT_PCM, 0, 0, 0),
                          m.sample_bytes, m.sample_rate * m.sample_bytes,  // bytes a second
                          frames * m.frame_samples(), m.frame_audio_bytes(),
                          m.sample_bytes,  // a sample a unit
                          0, 0});
    w.end_tag(audio_strh);
    const std::size_t audio_strf = w.start_tag(FOURCC_STRF);
    put_wave_header(w, 1, m.sample_rate, m.sample_bytes);
    w.end_tag(audio_strf);
    w.end_tag(audio);
    w.end_tag(hdrl);

    // Padding, so that the movie data starts at a fixed place.
    const std::size_t junk = w.start_tag(FOURCC_JUNK);
    if (w.size() <= static_cast<std::size_t>(AVI_MOVI_LIST))
        w.put_zeros(AVI_MOVI_LIST - w.size());
    w.end_tag(junk);

    w.put_tag(FOURCC_LIST, movi_size);  // its data follows, frame by frame
    w.put_fourcc(FOURCC_MOVI);
    if (!w.ok() || w.size() != AVI_FIRST_CHUNK)
        return false;
    file.put(buffer, w.size());
    return true;
}

// The index: a video and a sound entry a frame, offsets from the movi list's
// type; built whole and written in one piece.
void write_index(MovieFile& file, std::uint32_t frames, std::uint32_t frame_chunks, std::uint32_t audio_chunk,
                 const std::uint32_t* video_sizes)
{
    std::uint8_t buffer[CHUNK_HEADER_BYTES + 2 * AVI_MAX_FRAMES * AVI_INDEX_ENTRY];
    ChunkWriter w(buffer, sizeof buffer);
    const std::size_t idx1 = w.start_tag(FOURCC_IDX1);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::uint32_t audio_offset = 4 + i * frame_chunks;
        w.put_fourcc(FOURCC_AUDIO_CHUNK);             // dwChunkId
        w.put_u32(0);                                 // dwFlags
        w.put_u32(audio_offset);                      // dwOffset
        w.put_u32(TITLE_MOVIE.frame_audio_bytes());   // dwSize
        w.put_fourcc(FOURCC_VIDEO_CHUNK);             // dwChunkId
        w.put_u32(AVIIF_KEYFRAME);                    // dwFlags
        w.put_u32(audio_offset + audio_chunk);        // dwOffset
        w.put_u32(video_sizes[i]);                    // dwSize
    }
    w.end_tag(idx1);
    file.put(buffer, w.size());
}

void write_chunk_header(MovieFile& file, std::uint32_t id, std::uint32_t size)
{
    std::uint8_t r[CHUNK_HEADER_BYTES];
    put_chunk_header(r, id, size);
    file.put(r, sizeof r);
}

// Silence is zeros, which a file may skip rather than write.
void write_audio(MovieFile& file, const std::uint8_t* audio)
{
    static const std::uint8_t silence[TITLE_MOVIE.frame_audio_bytes()] = {};
    if (std::memcmp(audio, silence, sizeof silence) == 0)
        file.put_zeros(sizeof silence);
    else
        file.put(audio, sizeof silence);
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
                      const FrameAudioSource& frame_audio, const TitleColours& colours)
{
    if (frames < 0 || frames > AVI_MAX_FRAMES)
        return 1;
    const std::uint32_t w = static_cast<std::uint32_t>(width);
    const std::uint32_t h = static_cast<std::uint32_t>(height);
    const std::uint32_t f = static_cast<std::uint32_t>(frames);
    const std::size_t stride = frame_stride(w, TITLE_MOVIE.pixels.bytes_per_pixel);
    const std::uint32_t frame_bytes = static_cast<std::uint32_t>(stride) * h;
    // Every size first: a frame's two chunks, the movi list, the index, the file.
    const std::uint32_t audio_bytes = TITLE_MOVIE.frame_audio_bytes();
    const std::uint32_t audio_chunk = CHUNK_HEADER_BYTES + audio_bytes;
    const std::uint32_t frame_chunks = audio_chunk + CHUNK_HEADER_BYTES + frame_bytes;
    const std::uint32_t movi_size = 4 + f * frame_chunks;
    const std::uint32_t riff_size = static_cast<std::uint32_t>(avi_file_size(w, h, frames) - CHUNK_HEADER_BYTES);

    if (!write_headers(file, w, h, f, riff_size, movi_size, colours))
        return 1;
    std::uint32_t video_sizes[AVI_MAX_FRAMES];
    for (int i = 0; i < frames; ++i) {
        write_chunk_header(file, FOURCC_AUDIO_CHUNK, audio_bytes);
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

    write_index(file, f, frame_chunks, audio_chunk, video_sizes);
    return file.failed() ? 1 : 0;
}
