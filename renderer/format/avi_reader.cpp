/*
 * Indexes an AVI file without loading its media, then reads single frames or the whole sound on
 * request. read_avi_movie walks the header list, takes the first usable video and PCM streams, and
 * uses their stream numbers to build the chunk ids that select entries from the movie list. What
 * it keeps are offsets and sizes, so read_avi_frame and read_avi_audio need the AviMovieInfo it
 * filled and the same file, still open. Reading returns 0 on success and 1 on failure.
 */
#include "avi_reader.h"

#include <algorithm>

#include "riff.h"
#include "dib.h"

namespace {

// Reads up to max bytes of a chunk's data.
std::vector<std::uint8_t> read_data(std::FILE* file, const RiffChunk& data, std::size_t max, bool& ok)
{
    // Capping by max comes before the allocation, so a chunk that claims a huge size costs no more
    // than the caller asked for.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(data.end - data.begin, max)));
    std::size_t got = 0;
    // A chunk shorter than max still counts as ok, which is why callers check the returned size
    // before they read fields.
    ok = riff_read(file, data, bytes.data(), bytes.size(), got) && got == bytes.size();
    return bytes;
}

// Two decimal digits of a stream number and two letters: "00db", "01wb".
std::uint32_t stream_chunk_id(int stream, char a, char b)
{
    // Holds for streams 0 to 99 only: stream 7 with 'd' and 'b' gives "07db", while 100 would need
    // a third digit.
    return pack_fourcc(static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10), a, b);
}

// A stream number of -1 means none accepted yet. Scale and rate stay as the chosen video stream's
// header gave them, for the frame time worked out at the end.
struct StreamChoice {
    int video = -1;
    int audio = -1;
    std::uint32_t video_scale = 0;
    std::uint32_t video_rate = 0;
};

// One "strl" list: keeps the first 8-bit uncompressed video stream and the
// first PCM audio stream.
void read_stream_list(std::FILE* file, const RiffChunk& strl, int stream, AviMovieInfo& movie, StreamChoice& choice)
{
    // Zeroed because a header of 36 to 55 bytes is accepted and fills only its own length.
    std::uint8_t strh[56] = {};
    bool have_strh = false;
    std::uint64_t pos = strl.begin + 4;
    RiffChunk data;
    while (riff_chunk_at(file, pos, strl.end, data)) {
        pos = data.next;
        bool ok = false;
        if (data.id == pack_fourcc('s', 't', 'r', 'h')) {
            const std::vector<std::uint8_t> bytes = read_data(file, data, sizeof strh, ok);
            if (!ok || bytes.size() < 36)
                return;
            std::copy(bytes.begin(), bytes.end(), strh);
            have_strh = true;
            continue;
        }
        // A format cannot be interpreted before the stream header has told its type, so one that
        // comes first is passed over.
        if (data.id != pack_fourcc('s', 't', 'r', 'f') || !have_strh)
            continue;
        const std::uint32_t type = get_fourcc(strh + 0);  // fccType
        // A stream rejected below leaves choice.video at -1, so a later stream can still be taken.
        if (type == pack_fourcc('v', 'i', 'd', 's') && choice.video < 0) {
            const std::vector<std::uint8_t> f = read_data(file, data, 40 + 256 * 4, ok);
            if (!ok || f.size() < 40)
                return;
            const std::uint32_t size = get_u32le(f.data() + 0);                                   // biSize
            const std::int32_t width = static_cast<std::int32_t>(get_u32le(f.data() + 4));        // biWidth
            const std::int32_t height = static_cast<std::int32_t>(get_u32le(f.data() + 8));       // biHeight
            const std::uint32_t bit_count = get_u16le(f.data() + 14);                              // biBitCount
            const std::uint32_t compression = get_u32le(f.data() + 16);                            // biCompression
            const std::uint32_t colours_used = get_u32le(f.data() + 32);                           // biClrUsed
            // The bound on size also keeps the subtraction that counts the colour entries from
            // wrapping below zero.
            if (size < 40 || size > f.size() || bit_count != 8 || compression != 0)
                return;
            // The lower bound on height is tested before the sign is dropped, so negating it
            // cannot overflow.
            if (width < 1 || width > AVI_READ_MAX_SIDE || height == 0 || height < -AVI_READ_MAX_SIDE ||
                height > AVI_READ_MAX_SIDE)
                return;
            movie.width = width;
            movie.height = height < 0 ? -height : height;
            movie.bottom_up = height > 0;
            movie.stride = static_cast<std::uint32_t>(frame_stride(static_cast<std::uint32_t>(width)));
            // The colour table follows the header; there may be fewer entries than claimed.
            const std::size_t wanted = colours_used == 0 || colours_used > 256 ? 256 : colours_used;
            // With a 40-byte header in 1000 bytes of format data, (1000 - 40) / 4 leaves 240
            // entries, even if 256 were wanted.
            const std::size_t there = (f.size() - size) / 4;
            movie.palette_size = static_cast<int>(std::min(wanted, there));
            for (int i = 0; i < movie.palette_size; ++i) {
                const std::uint8_t* q = f.data() + size + 4 * static_cast<std::size_t>(i);  // RGBQUAD: blue, green, red
                movie.palette[i] = static_cast<std::uint32_t>(q[2]) << 16 | q[1] << 8 | q[0];
            }
            // Set only after all the checks have passed, so a chosen stream always has its size
            // and palette in movie.
            choice.video = stream;
            choice.video_scale = get_u32le(strh + 20);  // dwScale
            choice.video_rate = get_u32le(strh + 24);   // dwRate
        } else if (type == pack_fourcc('a', 'u', 'd', 's') && choice.audio < 0) {
            const std::vector<std::uint8_t> f = read_data(file, data, 16, ok);
            if (!ok || f.size() < 16)
                return;
            const std::uint32_t format = get_u16le(f.data() + 0);     // wFormatTag
            const std::uint32_t channels = get_u16le(f.data() + 2);   // nChannels
            const std::uint32_t rate = get_u32le(f.data() + 4);       // nSamplesPerSec
            const std::uint32_t bits = get_u16le(f.data() + 14);      // wBitsPerSample
            if (format != 1 || channels < 1 || channels > 2 || rate < 1 || rate > 192000 || (bits != 8 && bits != 16))
                return;
            movie.has_audio = true;
            movie.channels = static_cast<std::uint16_t>(channels);
            movie.bits_per_sample = static_cast<std::uint16_t>(bits);
            movie.samples_per_sec = rate;
            choice.audio = stream;
        }
    }
}

// Collects the stream chunks of "movi", stepping into "rec " lists.
void read_movie_list(std::FILE* file, const RiffChunk& movi, const StreamChoice& choice, AviMovieInfo& movie)
{
    const std::uint32_t db = stream_chunk_id(choice.video, 'd', 'b');
    const std::uint32_t dc = stream_chunk_id(choice.video, 'd', 'c');
    // Zero stands for no sound stream; the test in the loop then skips the comparison.
    const std::uint32_t wb = choice.audio >= 0 ? stream_chunk_id(choice.audio, 'w', 'b') : 0;
    std::uint64_t pos = movi.begin + 4;
    RiffChunk data;
    // Frames and sound chunks share one limit. Reaching it is no error: the index just ends there.
    while (movie.frames.size() + movie.audio.size() < AVI_READ_MAX_CHUNKS && riff_chunk_at(file, pos, movi.end, data)) {
        pos = data.next;
        const AviChunkRef ref{static_cast<std::uint32_t>(data.begin), static_cast<std::uint32_t>(data.end - data.begin)};
        if (data.id == FOURCC_LIST)
            pos = data.begin + 4;  // a list's contents lie inside "movi": walk on through them
        else if (data.id == db || data.id == dc)
            movie.frames.push_back(ref);
        else if (wb != 0 && data.id == wb)
            movie.audio.push_back(ref);
    }
}

}  // namespace

int read_avi_movie(std::FILE* file, AviMovieInfo& movie)
{
    // Drops whatever an earlier read left, so the early returns below hand back an empty movie.
    movie = AviMovieInfo{};
    RiffChunk riff;
    if (!riff_form(file, pack_fourcc('A', 'V', 'I', ' '), riff))
        return 1;

    // The header list, then the movie list, each searched from the form's start.
    StreamChoice choice;
    RiffChunk hdrl;
    if (!riff_find(file, riff.begin + 4, riff.end, FOURCC_LIST, hdrl, pack_fourcc('h', 'd', 'r', 'l')))
        return 1;

    std::uint32_t avih_usec = 0, avih_frames = 0;
    std::uint64_t pos = hdrl.begin + 4;
    int stream = 0;
    RiffChunk data;
    // Stops at 100 streams because chunk ids have two digits for the number.
    while (stream < 100 && riff_chunk_at(file, pos, hdrl.end, data)) {
        pos = data.next;
        if (data.id == pack_fourcc('a', 'v', 'i', 'h')) {
            bool ok = false;
            const std::vector<std::uint8_t> bytes = read_data(file, data, 20, ok);
            if (ok && bytes.size() >= 4)
                avih_usec = get_u32le(bytes.data());  // dwMicroSecPerFrame
            if (ok && bytes.size() >= 20)
                avih_frames = get_u32le(bytes.data() + 16);  // dwTotalFrames
        } else if (data.id == FOURCC_LIST && riff_list_type(file, data) == pack_fourcc('s', 't', 'r', 'l')) {
            // A rejected stream is counted too, since chunk ids number streams by their position
            // in the header list.
            read_stream_list(file, data, stream, movie, choice);
            ++stream;
        }
    }
    // Video is required and sound is optional. The reset matters because a sound stream may
    // already have filled its fields.
    if (choice.video < 0) {
        movie = AviMovieInfo{};
        return 1;
    }

    RiffChunk movi;
    if (!riff_find(file, riff.begin + 4, riff.end, FOURCC_LIST, movi, pack_fourcc('m', 'o', 'v', 'i'))) {
        movie = AviMovieInfo{};
        return 1;
    }
    // A few header bytes cannot make a reader hold more than the file.
    if (static_cast<std::uint64_t>(movie.stride) * static_cast<std::uint32_t>(movie.height) > riff.end) {
        movie = AviMovieInfo{};
        return 1;
    }
    read_movie_list(file, movi, choice, movie);

    // The stream's own rate is exact; the main header's figure is a rounding.
    std::uint64_t usec = avih_usec;
    // Scale 1 and rate 25 give 40000 microseconds; 1001 and 30000 give 33366, the fraction
    // dropped. The product is taken in 64 bits because it can exceed 32.
    if (choice.video_rate != 0 && choice.video_scale != 0)
        usec = static_cast<std::uint64_t>(choice.video_scale) * 1000000 / choice.video_rate;
    // With no usable rate a frame lasts 200000 microseconds, five a second; other values are held
    // between 1 millisecond and 10 seconds.
    movie.micro_sec_per_frame = usec == 0 ? 200000 : static_cast<std::uint32_t>(std::clamp<std::uint64_t>(usec, 1000, 10000000));
    // This is the header's claim and may differ from movie.frames.size(), which is what bounds
    // read_avi_frame.
    movie.total_frames = avih_frames;
    return 0;
}

int read_avi_frame(std::FILE* file, const AviMovieInfo& movie, std::size_t index, std::vector<std::uint8_t>& pixels)
{
    if (index >= movie.frames.size() || movie.width < 1 || movie.height < 1 || movie.width > AVI_READ_MAX_SIDE ||
        movie.height > AVI_READ_MAX_SIDE)
        return 1;
    // The zero fill gives palette index 0 to pixels a short or empty chunk does not cover; bytes
    // beyond the picture are ignored. Rows stay in file order, so the caller must heed bottom_up.
    pixels.assign(static_cast<std::size_t>(movie.stride) * static_cast<std::size_t>(movie.height), 0);
    const AviChunkRef& ref = movie.frames[index];
    const std::size_t size = std::min<std::size_t>(ref.size, pixels.size());
    return seek_to(file, ref.offset) && read_exact(file, pixels.data(), size) ? 0 : 1;
}

int read_avi_audio(std::FILE* file, const AviMovieInfo& movie, std::vector<std::uint8_t>& pcm)
{
    pcm.clear();
    // A movie without sound is a success with empty pcm.
    if (!movie.has_audio)
        return 0;
    for (const AviChunkRef& ref : movie.audio) {
        // The subtraction cannot wrap: pcm never grows past the limit, and the loop ends once it
        // is reached.
        const std::size_t size = std::min<std::size_t>(ref.size, AVI_READ_MAX_AUDIO - pcm.size());
        const std::size_t at = pcm.size();
        pcm.resize(at + size);
        if (!seek_to(file, ref.offset) || !read_exact(file, pcm.data() + at, size))
            return 1;
        if (pcm.size() == AVI_READ_MAX_AUDIO)
            break;
    }
    // Cuts a trailing partial sample: 16-bit stereo takes 4 bytes per sample frame, so 1003 bytes
    // become 1000.
    const std::size_t sample_frame = static_cast<std::size_t>(movie.channels) * (movie.bits_per_sample / 8);
    if (sample_frame != 0)
        pcm.resize(pcm.size() / sample_frame * sample_frame);
    return 0;
}
