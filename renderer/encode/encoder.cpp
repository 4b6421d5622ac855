#include "encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
}

#include "avi_writer.h"
#include "frame_stream.h"
#include "h264_levels.h"
#include "movie_format.h"
#include "out_of_memory.h"

namespace {

constexpr int IO_BUFFER = 64 * 1024;
// Either codec takes sides up to this many pixels (x264 refuses more when it
// opens, libvpx only when the first frame comes).
constexpr int CODEC_MAX_SIDE = 16384;
// Threads of either video encoder, the same on every machine so that a movie
// has the same bytes everywhere: enough to use the cores, few enough that
// their frames in flight keep large frames' memory bounded.
constexpr int VIDEO_THREADS = 8;
// Both sound codecs at the rate Opus requires, which every player takes for
// AAC too; AAC's priming frame (1024 samples) is then a fifth as long as at
// the movie's own rate.
constexpr int SOUND_RATE = 48000;
// Frames this small are stored losslessly by VP9: its quantiser smears their
// few edges, and their bytes are few either way.
constexpr int VP9_LOSSLESS_MAX_PIXELS = 64 * 64;

// A palette colour as limited-range BT.601 video has it (the colour space the
// stream is tagged with); black and white come out 16 and 235, chroma 128.
struct VideoColour {
    std::uint8_t y, cb, cr;
};

VideoColour video_colour(std::uint32_t rgb)
{
    const double r = (rgb >> 16 & 0xFF) / 255.0, g = (rgb >> 8 & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const auto level = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return {level(16 + 219 * y), level(128 + 224 * (b - y) / 1.772), level(128 + 224 * (r - y) / 1.402)};
}

// What each encoded format of OUTPUT_FORMATS is made of.
struct Recipe {
    const char* format;  // its OutputFormat's name
    const char* muxer;
    const char* video_codec;
    AVPixelFormat pixel_format;        // opaque
    AVPixelFormat alpha_pixel_format;  // ENCODER_TRANSPARENT; AV_PIX_FMT_NONE: the format has no alpha
    const char* video_options;        // "key=value:..."
    // Frames of VP9_LOSSLESS_MAX_PIXELS or fewer, and transparent movies.
    const char* lossless_video_options;
    const char* audio_codec;
    AVSampleFormat audio_sample_format;
    int audio_sample_rate;
    std::int64_t audio_bit_rate;  // enough for the movie's mono sound of a quarter of SOUND_RATE; 0: PCM
    bool priming_in_silence;      // the codec's priming left out of the opening silence (see send())
    const char* file_options;     // the muxer's, into a regular file
    const char* stream_options;   // into a pipe or a device
};

constexpr Recipe RECIPES[] = {
    // Still white text on black: the tuning for still images keeps its edges
    // sharp (well above 35 dB of luma on small, detailed titles) at a smaller
    // size than a lower CRF alone; some small frames fall below 35 dB at a CRF
    // a few steps higher. Without B-frames every frame is stored as it is
    // shown: a pipe's fragments, which have no edit list, then start at zero
    // too. Each frame looked ahead at is held whole by every thread; a key
    // frame a second needs no longer a look. A file has its index first; a
    // pipe's index waits for the first fragment, so that each track starts
    // where its first samples do (an empty index set in advance stretched the
    // first frame). No edit lists, which sites ask for: every track starts
    // at zero as it is.
    {"mp4", "mp4", "libx264", AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE, "preset=fast:tune=stillimage:crf=12:bf=0:rc-lookahead=5",
     nullptr, "aac", AV_SAMPLE_FMT_FLTP, SOUND_RATE, 32000, true, "movflags=+faststart:use_editlist=0",
     "movflags=+frag_keyframe+delay_moov+default_base_moof:use_editlist=0"},
    // Constant quality, a few steps higher and detailed titles fall near 35
    // dB; the smallest frames lossless. No frames held back for an alternate
    // reference: each would be a whole frame in memory, for still text that
    // gains nothing by them. With alpha, libvpx codes the alpha plane as a
    // second stream of its own, which the muxer stores beside each frame, at
    // the picture's settings: lossless, so that the alpha is the AVI's text
    // exactly, where a quantiser leaves faint marks around it (and the
    // two-colour frames come out no larger).
    {"webm", "webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVA420P,
     "b=0:crf=24:deadline=good:cpu-used=5:row-mt=1:lag-in-frames=0",
     "b=0:lossless=1:deadline=good:cpu-used=5:row-mt=1:lag-in-frames=0", "libopus", AV_SAMPLE_FMT_FLT, SOUND_RATE,
     16000, false, "", ""},
    // For editors: QuickTime Animation is lossless RGB (with alpha when
    // asked), which every editor that takes MOV overlays reads, and the
    // movie's own sound as 16-bit PCM at its own rate, sample for sample.
    // Runs of equal pixels cost little, so the two-colour frames stay small.
    // A pipe gets fragments, as the MP4 does.
    {"mov", "mov", "qtrle", AV_PIX_FMT_RGB24, AV_PIX_FMT_ARGB, "", nullptr, "pcm_s16le", AV_SAMPLE_FMT_S16,
     static_cast<int>(TITLE_MOVIE.sample_rate), 0, false, "movflags=+faststart",
     "movflags=+frag_keyframe+delay_moov+default_base_moof"},
};

constexpr bool same_name(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b)
        ++a, ++b;
    return *a == *b;
}

constexpr const Recipe* recipe_for(const OutputFormat& format)
{
    for (const Recipe& r : RECIPES)
        if (same_name(r.format, format.name))
            return &r;
    return nullptr;
}

// Every encoded format has a recipe, and every recipe is one's.
constexpr bool recipes_match_the_formats()
{
    std::size_t encoded = 0;
    for (const OutputFormat& f : OUTPUT_FORMATS) {
        if (!f.encoded)
            continue;
        if (recipe_for(f) == nullptr)
            return false;
        ++encoded;
    }
    return encoded == std::size(RECIPES);
}
static_assert(recipes_match_the_formats(), "kavroenc makes the encoded formats of OUTPUT_FORMATS and no other");


// FFmpeg's free functions here take the address of a pointer and null it, so the deleter passes
// its own copy. The fifo's takes the plain pointer.
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct IoFree {
    void operator()(AVIOContext* io) const
    {
        // Freeing the context does not free its buffer. The buffer is reached through the context,
        // since FFmpeg may have replaced the one it was given.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Resampler = std::unique_ptr<SwrContext, SwrFree>;
using Fifo = std::unique_ptr<AVAudioFifo, FifoFree>;
using Io = std::unique_ptr<AVIOContext, IoFree>;

// Set when a byte failed to reach the output: whatever FFmpeg reports after
// it, the run failed writing, not encoding.
bool g_output_failed = false;

// What the libraries say reaches no one: the run's one line is the
// renderer's. Their words are only searched for a shortage of memory, which
// x264 reports only in its own print to standard error and libvpx only in
// its log.
int g_library_prints = -1;  // the read end of the pipe that standard error now is

// A thread that could not start lacked memory for its stack.
bool tells_of_memory(const char* text)
{
    for (const char* word : {"alloc", "memory", "Memory", "thread"})
        if (std::strstr(text, word) != nullptr)
            return true;
    return false;
}

void library_log(void*, int level, const char* format, va_list args)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    if (tells_of_memory(line))
        note_out_of_memory();
}

// Whether what the libraries printed since the last look tells of memory.
void read_library_prints()
{
    char text[4096];
    for (;;) {
        const ssize_t n = read(g_library_prints, text, sizeof text - 1);
        if (n <= 0)
            return;
        text[n] = '\0';
        if (tells_of_memory(text))
            note_out_of_memory();
    }
}

// Fills data completely or fails: a pipe may deliver a record in pieces, so short reads are
// continued. The input ending before size bytes counts as a failure too.
bool read_all(int fd, void* data, std::size_t size)
{
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The movie's bytes written so far, for the confirmation.
std::uint64_t g_output_bytes = 0;

// Waits out a non-blocking descriptor rather than fail on it.
bool write_all(int fd, const std::uint8_t* p, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            g_output_bytes += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            pollfd w{fd, POLLOUT, 0};
            (void)poll(&w, 1, -1);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        g_output_failed = true;
        return false;
    }
    return true;
}

// A pipe or device: the movie goes out as it is made.
int stream_write(void* opaque, std::uint8_t* buf, int size)
{
    // opaque is the address of the Encoder's m_out_fd, so the Encoder must stay in place as long
    // as the context lives.
    const int fd = *static_cast<int*>(opaque);
    return write_all(fd, buf, static_cast<std::size_t>(size)) ? size : AVERROR(EIO);
}

// A regular file: the movie is made in memory, where the MP4 muxer can go
// back and read it to put its index first, and written out whole at the end.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
};
struct MemoryCursor {
    // Points to the file and not to its bytes, because a growing vector moves them. The muxer's
    // writing cursor and a second reading one can so share one file, each with its own position.
    MemoryFile* file;
    std::size_t pos = 0;
};

int memory_write(void* opaque, std::uint8_t* buf, int size)
{
    auto* c = static_cast<MemoryCursor*>(opaque);
    const std::size_t end = c->pos + static_cast<std::size_t>(size);
    try {
        if (end > c->file->bytes.size())
            c->file->bytes.resize(end);
    } catch (const std::bad_alloc&) {
        note_out_of_memory();
        return AVERROR(ENOMEM);
    }
    std::memcpy(c->file->bytes.data() + c->pos, buf, static_cast<std::size_t>(size));
    c->pos = end;
    return size;
}

int memory_read(void* opaque, std::uint8_t* buf, int size)
{
    auto* c = static_cast<MemoryCursor*>(opaque);
    // A seek may have left the position beyond the end. Capping it keeps the unsigned subtraction
    // from wrapping: position 120 in 100 bytes leaves 0, which is reported as the end of the file.
    const std::size_t left = c->file->bytes.size() - std::min(c->pos, c->file->bytes.size());
    const std::size_t n = std::min(left, static_cast<std::size_t>(size));
    if (n == 0)
        return AVERROR_EOF;
    std::memcpy(buf, c->file->bytes.data() + c->pos, n);
    c->pos += n;
    return static_cast<int>(n);
}

std::int64_t memory_seek(void* opaque, std::int64_t offset, int whence)
{
    auto* c = static_cast<MemoryCursor*>(opaque);
    const auto size = static_cast<std::int64_t>(c->file->bytes.size());
    std::int64_t to;
    // AVSEEK_FORCE is a flag that may be added to whence, so it is masked off first. AVSEEK_SIZE
    // asks for the size only and must not move the cursor.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        to = offset;
        break;
    case SEEK_CUR:
        to = static_cast<std::int64_t>(c->pos) + offset;
        break;
    case SEEK_END:
        to = size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (to < 0)
        return AVERROR(EINVAL);
    // A position past the end is accepted; the next write fills the gap with zeros when it resizes
    // the vector.
    c->pos = static_cast<std::size_t>(to);
    return to;
}

Io memory_io(MemoryCursor* cursor, bool writable)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER));
    if (buffer == nullptr)
        return nullptr;
    // The context takes over the buffer only when it is made; otherwise the buffer is freed here.
    // The cursor remains the caller's in either case.
    AVIOContext* io = avio_alloc_context(buffer, IO_BUFFER, writable ? 1 : 0, cursor, memory_read,
                                         writable ? memory_write : nullptr, memory_seek);
    if (io == nullptr)
        av_free(buffer);
    return Io(io);
}

// The MP4 muxer's second look at what it wrote (to move its index to the
// front) opens it again by name; here the name is the memory file.
int open_again(AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**)
{
    if ((flags & AVIO_FLAG_WRITE) != 0)
        return AVERROR(EPERM);
    // Encoder::open stored the memory file in the context's opaque. The new cursor starts at 0 and
    // leaves the position of the one being written through alone.
    auto* file = static_cast<MemoryFile*>(s->opaque);
    auto* cursor = new (std::nothrow) MemoryCursor{file, 0};
    if (cursor == nullptr)
        return AVERROR(ENOMEM);
    Io io = memory_io(cursor, false);
    if (io == nullptr) {
        delete cursor;
        return AVERROR(ENOMEM);
    }
    *pb = io.release();
    return 0;
}

int close_again(AVFormatContext*, AVIOContext* pb)
{
    // Only contexts from open_again have a cursor of their own on the heap; the movie's main one
    // uses the member m_cursor and is freed by m_io. The cursor goes first, while pb can still be
    // read.
    delete static_cast<MemoryCursor*>(pb->opaque);
    IoFree()(pb);
    return 0;
}

struct Muxer {
    AVFormatContext* ctx = nullptr;
    Muxer() = default;
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;
    ~Muxer() { avformat_free_context(ctx); }
};

class Encoder {
public:
    Encoder(const EncoderJob& job, int in, int out)
        : m_job(job), m_recipe(job.format != nullptr ? recipe_for(*job.format) : nullptr), m_in(in), m_out(out)
    {
    }
    int run();

private:
    bool open(bool to_file);
    bool open_video();
    bool open_audio();
    bool add_stream(AVCodecContext* c, AVStream*& stream);
    bool put_frame(bool& input_ok);
    bool put_sound(const std::uint8_t* pcm, int samples);
    bool encode_audio(int samples);
    bool send(AVCodecContext* c, AVStream* stream, const AVFrame* frame);
    bool read_palette();
    void paint_background();
    void paint_row(std::uint32_t row);
    void paint_chroma(std::uint32_t begin, std::uint32_t end);

    const EncoderJob& m_job;
    const Recipe* m_recipe;  // null: a format kavroenc does not make
    int m_in;
    int m_out;
    Muxer m_format;
    MemoryFile m_memory;
    MemoryCursor m_cursor{&m_memory, 0};
    int m_out_fd = -1;
    Io m_io;
    Codec m_video, m_audio;
    AVStream* m_video_stream = nullptr;
    AVStream* m_audio_stream = nullptr;
    Frame m_picture, m_sound;
    Packet m_packet;
    Resampler m_resampler;
    Fifo m_fifo;
    std::vector<std::uint8_t> m_row;
    VideoColour m_palette[2]{};  // background, text
    // RGB video: each palette entry's pixel as the codec stores it, of
    // m_rgb_bytes bytes (0: YUV video).
    std::uint8_t m_rgb[2][4]{};
    int m_rgb_bytes = 0;
    bool m_alpha_plane = false;  // YUV with alpha: background 0, text opaque
    // With the colours' chroma apart: each chroma sample's count of text
    // pixels, rows top down.
    std::vector<std::uint8_t> m_text_count;
    std::int64_t m_picture_pts = 0;
    std::int64_t m_audio_pts = 0;
    std::int64_t m_audio_shift = -1;  // not known before the first packet
    int m_unprimed = 0;               // samples of the opening silence still to leave out
    bool m_refused = false;           // a codec missing, or a frame size or rate it does not take
};

bool Encoder::add_stream(AVCodecContext* c, AVStream*& stream)
{
    stream = avformat_new_stream(m_format.ctx, nullptr);
    if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, c) < 0)
        return false;
    stream->time_base = c->time_base;
    // Players that choose tracks by their flags take both.
    stream->disposition = AV_DISPOSITION_DEFAULT;
    return true;
}

bool Encoder::open_video()
{
    const AVCodec* codec = avcodec_find_encoder_by_name(m_recipe->video_codec);
    m_refused = codec == nullptr;
    if (m_refused)
        return false;
    // A transparent background for a format without alpha is refused as
    // a codec would be.
    const AVPixelFormat pixel_format = m_job.transparent ? m_recipe->alpha_pixel_format : m_recipe->pixel_format;
    m_refused = pixel_format == AV_PIX_FMT_NONE;
    if (m_refused)
        return false;
    m_video.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = m_video.get();
    if (c == nullptr)
        return false;
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(pixel_format);
    m_rgb_bytes = (layout->flags & AV_PIX_FMT_FLAG_RGB) != 0 ? av_get_padded_bits_per_pixel(layout) / 8 : 0;
    m_alpha_plane = m_rgb_bytes == 0 && (layout->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    // 4:2:0 video has even sides; the odd one gets a column or row of
    // background. RGB keeps the movie's size.
    c->width = m_rgb_bytes != 0 ? m_job.width : (m_job.width + 1) & ~1;
    c->height = m_rgb_bytes != 0 ? m_job.height : (m_job.height + 1) & ~1;
    // A size the codec cannot take is refused before any frame is read.
    m_refused = c->width > CODEC_MAX_SIDE || c->height > CODEC_MAX_SIDE ||
                av_image_check_size(c->width, c->height, 0, nullptr) < 0;
    if (m_refused)
        return false;
    c->pix_fmt = pixel_format;
    c->sample_aspect_ratio = AVRational{1, 1};
    c->time_base = AVRational{1, m_job.frames_per_second};
    c->framerate = AVRational{m_job.frames_per_second, 1};
    // A key frame a second, so that a player can start anywhere and a pipe's
    // fragments stay short.
    c->gop_size = m_job.frames_per_second;
    // The level a player checks before it plays: the lowest that holds the
    // size and rate.
    if (codec->id == AV_CODEC_ID_H264)
        c->level = h264_level_for(c->width, c->height, m_job.frames_per_second).level_idc;
    c->thread_count = VIDEO_THREADS;
    if (m_rgb_bytes != 0) {
        c->color_range = AVCOL_RANGE_JPEG;
        c->colorspace = AVCOL_SPC_RGB;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_IEC61966_2_1;
    } else {
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_SMPTE170M;
        c->color_primaries = AVCOL_PRI_SMPTE170M;
        c->color_trc = AVCOL_TRC_SMPTE170M;
    }
    if ((m_format.ctx->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* raw = nullptr;
    const bool lossless = (c->width * c->height <= VP9_LOSSLESS_MAX_PIXELS || m_job.transparent) &&
                          m_recipe->lossless_video_options != nullptr;
    if (av_dict_parse_string(&raw, lossless ? m_recipe->lossless_video_options : m_recipe->video_options, "=", ":",
                             0) < 0) {
        av_dict_free(&raw);
        return false;
    }
    const int opened = avcodec_open2(c, codec, &raw);
    av_dict_free(&raw);
    if (opened < 0 || !add_stream(c, m_video_stream))
        return false;
    m_picture.reset(av_frame_alloc());
    if (m_picture == nullptr)
        return false;
    m_picture->format = c->pix_fmt;
    m_picture->width = c->width;
    m_picture->height = c->height;
    m_picture->color_range = c->color_range;
    m_row.resize(static_cast<std::size_t>(m_job.width));
    return av_frame_get_buffer(m_picture.get(), 0) == 0;
}

bool Encoder::open_audio()
{
    const AVCodec* codec = avcodec_find_encoder_by_name(m_recipe->audio_codec);
    m_refused = codec == nullptr;
    if (m_refused)
        return false;
    m_audio.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = m_audio.get();
    if (c == nullptr)
        return false;
    c->sample_rate = m_recipe->audio_sample_rate;
    c->sample_fmt = m_recipe->audio_sample_format;
    c->bit_rate = m_recipe->audio_bit_rate;
    av_channel_layout_default(&c->ch_layout, 1);
    c->time_base = AVRational{1, c->sample_rate};
    if ((m_format.ctx->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0 || !add_stream(c, m_audio_stream))
        return false;

    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &mono, AV_SAMPLE_FMT_S16,
                            static_cast<int>(TITLE_MOVIE.sample_rate), 0, nullptr) < 0)
        return false;
    m_resampler.reset(swr);
    if (swr_init(swr) < 0)
        return false;
    m_fifo.reset(av_audio_fifo_alloc(c->sample_fmt, 1, 4 * std::max(c->frame_size, 1024)));
    m_unprimed = m_recipe->priming_in_silence ? c->initial_padding : 0;
    m_sound.reset(av_frame_alloc());
    return m_fifo != nullptr && m_sound != nullptr;
}

bool Encoder::open(bool to_file)
{
    // A rate the format is not made at is refused as a format it does not make.
    m_refused = m_recipe == nullptr || !takes_frame_rate(*m_job.format, m_job.frames_per_second);
    if (m_refused)
        return false;
    const int made = avformat_alloc_output_context2(&m_format.ctx, nullptr, m_recipe->muxer, nullptr);
    m_refused = made < 0 && made != AVERROR(ENOMEM);  // no such muxer
    if (made < 0)
        return false;
    m_format.ctx->opaque = &m_memory;
    if (to_file) {
        m_io = memory_io(&m_cursor, true);
        m_format.ctx->io_open = open_again;
        m_format.ctx->io_close2 = close_again;
    } else {
        auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER));
        if (buffer != nullptr) {
            m_io.reset(avio_alloc_context(buffer, IO_BUFFER, 1, &m_out_fd, nullptr, stream_write, nullptr));
            if (m_io == nullptr)
                av_free(buffer);
        }
    }
    if (m_io == nullptr)
        return false;
    m_format.ctx->pb = m_io.get();
    // The same movie has the same bytes: no random identifier, no date.
    m_format.ctx->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    // Every stream starts at zero (send() moves the sound's priming); a
    // muxer that shifted timestamps would put each picture after its time.
    m_format.ctx->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    m_packet.reset(av_packet_alloc());
    if (m_packet == nullptr || !open_video() || !open_audio())
        return false;
    AVDictionary* options = nullptr;
    if (av_dict_parse_string(&options, to_file ? m_recipe->file_options : m_recipe->stream_options, "=", ":", 0) < 0) {
        av_dict_free(&options);
        return false;
    }
    const int r = avformat_write_header(m_format.ctx, &options);
    av_dict_free(&options);
    return r >= 0;
}

bool Encoder::send(AVCodecContext* c, AVStream* stream, const AVFrame* frame)
{
    if (avcodec_send_frame(c, frame) < 0)
        return false;
    for (;;) {
        AVPacket* p = m_packet.get();
        const int r = avcodec_receive_packet(c, p);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        if (c == m_video.get() && p->duration == 0)
            p->duration = 1;  // every frame lasts a frame, the last one too
        // The sound starts at zero as the picture does, with no edit list
        // for players to skip or to apply to the picture as well. Opus's
        // priming is skipped by its decoder (the codec delay every Opus
        // decoder applies); AAC's is made up for where the sound enters the
        // encoder (put_sound).
        if (c == m_audio.get()) {
            if (m_audio_shift < 0)
                m_audio_shift = std::max<std::int64_t>(0, -p->pts);
            p->pts += m_audio_shift;
            p->dts += m_audio_shift;
        }
        av_packet_rescale_ts(p, c->time_base, stream->time_base);
        p->stream_index = stream->index;
        if (av_interleaved_write_frame(m_format.ctx, p) < 0)
            return false;
    }
}

// samples from the queue, as one frame of the codec's (the last may be short).
bool Encoder::encode_audio(int samples)
{
    AVFrame* f = m_sound.get();
    // The codec may still hold the last frame's samples, so the frame lets go of them and gets a
    // new buffer. This also clears its fields, and the buffer's size depends on those set next.
    av_frame_unref(f);
    f->nb_samples = samples;
    f->format = m_audio->sample_fmt;
    f->sample_rate = m_audio->sample_rate;
    if (av_channel_layout_copy(&f->ch_layout, &m_audio->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0 ||
        av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(f->data), samples) != samples)
        return false;
    // Counted in samples, the codec's time unit: frames of 960 start at 0, 960, 1920.
    f->pts = m_audio_pts;
    m_audio_pts += samples;
    return send(m_audio.get(), m_audio_stream, f);
}

// pcm null: what the resampler still holds.
bool Encoder::put_sound(const std::uint8_t* pcm, int samples)
{
    SwrContext* swr = m_resampler.get();
    const int room = swr_get_out_samples(swr, samples);
    if (room < 0 || av_audio_fifo_realloc(m_fifo.get(), av_audio_fifo_size(m_fifo.get()) + room) < 0)
        return false;
    std::uint8_t* staging[1] = {nullptr};
    if (av_samples_alloc(staging, nullptr, 1, std::max(room, 1), m_audio->sample_fmt, 0) < 0)
        return false;
    std::unique_ptr<std::uint8_t, void (*)(void*)> owned(staging[0], av_free);
    const std::uint8_t* in[1] = {pcm};
    const int got = swr_convert(swr, staging, room, pcm != nullptr ? in : nullptr, pcm != nullptr ? samples : 0);
    if (got < 0 || av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(staging), got) != got)
        return false;
    // AAC's decoder gives its priming samples first, in place of as many of
    // the movie's; the movie opens on a second of silence, of which that
    // much is left out, so every later sample plays at its own time.
    const int dropped = std::min(m_unprimed, av_audio_fifo_size(m_fifo.get()));
    if (dropped > 0 && av_audio_fifo_drain(m_fifo.get(), dropped) < 0)
        return false;
    m_unprimed -= dropped;
    const int frame = m_audio->frame_size > 0 ? m_audio->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo.get()) >= frame)
        if (!encode_audio(frame))
            return false;
    return true;
}

// One frame record: its sound, then its picture. input_ok false when the
// record is short or malformed.
bool Encoder::put_frame(bool& input_ok)
{
    std::uint8_t kind = 0;
    std::uint8_t pcm[TITLE_MOVIE.frame_audio_bytes()];
    input_ok = read_all(m_in, &kind, 1) && read_all(m_in, pcm, sizeof pcm) && kind <= FRAME_PICTURE;
    if (!input_ok)
        return false;
    if (!put_sound(pcm, static_cast<int>(TITLE_MOVIE.frame_samples())))
        return false;

    AVFrame* f = m_picture.get();
    if (av_frame_make_writable(f) < 0)
        return false;
    paint_background();
    if (kind == FRAME_PICTURE) {
        std::uint8_t band[8];
        input_ok = read_all(m_in, band, sizeof band);
        const std::uint32_t begin = band[0] | band[1] << 8 | band[2] << 16 | std::uint32_t(band[3]) << 24;
        const std::uint32_t end = band[4] | band[5] << 8 | band[6] << 16 | std::uint32_t(band[7]) << 24;
        // Lengths from the pipe are checked like any file's.
        input_ok = input_ok && begin <= end && end <= static_cast<std::uint32_t>(m_job.height);
        for (std::uint32_t row = begin; input_ok && row < end; ++row) {
            input_ok = read_all(m_in, m_row.data(), m_row.size());
            paint_row(row);
            if (!m_text_count.empty()) {
                std::uint8_t* count = m_text_count.data() + (m_job.height - 1 - row) / 2 * ((m_row.size() + 1) / 2);
                for (std::size_t x = 0; x < m_row.size(); ++x)
                    count[x / 2] += m_row[x] & 1;
            }
        }
        if (!input_ok)
            return false;
        paint_chroma(begin, end);
    }
    // Each record lasts its share of the movie's frames: its picture is sent
    // that many times, a constant-rate movie whose pictures change on the
    // records' own times.
    const int repeats = m_job.frames_per_second / static_cast<int>(TITLE_MOVIE.frames_per_second);
    for (int k = 0; k < repeats; ++k) {
        f->pts = m_picture_pts++;
        if (!send(m_video.get(), m_video_stream, f))
            return false;
    }
    return true;
}

// The palette the records come in. A transparent background may come as
// TRANSPARENT_BACKGROUND or as the colour the movie was made in.
bool Encoder::read_palette()
{
    std::uint8_t colours[8];
    if (!read_all(m_in, colours, sizeof colours))
        return false;
    std::uint32_t rgb[2];
    for (int k = 0; k < 2; ++k) {
        rgb[k] = colours[4 * k] | colours[4 * k + 1] << 8 | colours[4 * k + 2] << 16 |
                 std::uint32_t(colours[4 * k + 3]) << 24;
        if (rgb[k] > 0xFFFFFF && !(k == 0 && m_job.transparent && rgb[k] == TRANSPARENT_BACKGROUND))
            return false;
    }
    // Under alpha 0, in RGB, lies the text's colour: an editor that scales
    // or blurs the colours before it applies the alpha then mixes only the
    // text's colour into the edges, where another colour would fringe them.
    // In YUV black lies there, and the text's chroma only where a chroma
    // sample takes in a text pixel (paint_chroma): the title stays readable
    // where a player leaves VP9's alpha out (many do), instead of a frame all
    // in the text's colour, and its edges keep their colour where the alpha
    // is applied.
    if (m_job.transparent)
        rgb[0] = m_rgb_bytes != 0 ? rgb[1] : 0x000000;
    for (int k = 0; k < 2; ++k) {
        m_palette[k] = video_colour(rgb[k]);
        // ARGB and RGB24 alike, red first after the alpha.
        std::uint8_t* p = m_rgb[k];
        if (m_rgb_bytes == 4)
            *p++ = k == 0 && m_job.transparent ? 0x00 : 0xFF;
        *p++ = static_cast<std::uint8_t>(rgb[k] >> 16);
        *p++ = static_cast<std::uint8_t>(rgb[k] >> 8);
        *p++ = static_cast<std::uint8_t>(rgb[k]);
    }
    if (m_rgb_bytes == 0 && (m_palette[0].cb != m_palette[1].cb || m_palette[0].cr != m_palette[1].cr))
        m_text_count.assign(static_cast<std::size_t>((m_job.width + 1) / 2) * ((m_job.height + 1) / 2), 0);
    return true;
}

// The whole picture in the background.
void Encoder::paint_background()
{
    AVFrame* f = m_picture.get();
    if (m_rgb_bytes != 0) {
        // One row pixel by pixel, the others copies of it.
        const std::size_t n = static_cast<std::size_t>(m_rgb_bytes);
        std::uint8_t* first = f->data[0];
        for (int x = 0; x < f->width; ++x)
            std::memcpy(first + x * n, m_rgb[0], n);
        for (int y = 1; y < f->height; ++y)
            std::memcpy(first + static_cast<std::ptrdiff_t>(y) * f->linesize[0], first, n * f->width);
        return;
    }
    const VideoColour& background = m_palette[0];
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? f->height : (f->height + 1) / 2;
        std::memset(f->data[plane], plane == 0 ? background.y : plane == 1 ? background.cb : background.cr,
                    static_cast<std::size_t>(f->linesize[plane]) * rows);
    }
    if (m_alpha_plane)
        std::memset(f->data[3], 0, static_cast<std::size_t>(f->linesize[3]) * f->height);
}

// Stored row `row` (rows come bottom first) as m_row holds it.
void Encoder::paint_row(std::uint32_t row)
{
    AVFrame* f = m_picture.get();
    const std::ptrdiff_t top = static_cast<std::ptrdiff_t>(m_job.height - 1 - row);
    if (m_rgb_bytes != 0) {
        const std::size_t n = static_cast<std::size_t>(m_rgb_bytes);
        std::uint8_t* p = f->data[0] + top * f->linesize[0];
        for (std::size_t x = 0; x < m_row.size(); ++x, p += n)
            std::memcpy(p, m_rgb[m_row[x] & 1], n);
        return;
    }
    std::uint8_t* y = f->data[0] + top * f->linesize[0];
    for (std::size_t x = 0; x < m_row.size(); ++x)
        y[x] = m_palette[m_row[x] & 1].y;
    if (m_alpha_plane) {
        std::uint8_t* a = f->data[3] + top * f->linesize[3];
        for (std::size_t x = 0; x < m_row.size(); ++x)
            a[x] = (m_row[x] & 1) != 0 ? 0xFF : 0x00;
    }
}

// The chroma of the band's samples, each the mean of its four pixels', and
// the counts made ready for the next frame. Nothing to do when both colours
// have the same chroma.
void Encoder::paint_chroma(std::uint32_t begin, std::uint32_t end)
{
    if (m_text_count.empty() || begin == end)
        return;
    AVFrame* f = m_picture.get();
    const std::size_t columns = (m_row.size() + 1) / 2;
    const VideoColour& bg = m_palette[0];
    const VideoColour& text = m_palette[1];
    // Stored rows [begin, end) are picture rows [height - end, height - begin).
    const std::uint32_t first = (static_cast<std::uint32_t>(m_job.height) - end) / 2;
    const std::uint32_t last = (static_cast<std::uint32_t>(m_job.height) - begin - 1) / 2;
    for (std::uint32_t row = first; row <= last; ++row) {
        std::uint8_t* count = m_text_count.data() + row * columns;
        std::uint8_t* cb = f->data[1] + static_cast<std::ptrdiff_t>(row) * f->linesize[1];
        std::uint8_t* cr = f->data[2] + static_cast<std::ptrdiff_t>(row) * f->linesize[2];
        for (std::size_t x = 0; x < columns; ++x) {
            // Under alpha 0 the background's chroma shows nowhere.
            const int k = m_job.transparent && count[x] > 0 ? 4 : count[x];
            cb[x] = static_cast<std::uint8_t>((k * text.cb + (4 - k) * bg.cb + 2) / 4);
            cr[x] = static_cast<std::uint8_t>((k * text.cr + (4 - k) * bg.cr + 2) / 4);
            count[x] = 0;
        }
    }
}

int Encoder::run()
{
    struct stat st {};
    const bool to_file = fstat(m_out, &st) == 0 && S_ISREG(st.st_mode);
    m_out_fd = m_out;
    if (!open(to_file)) {
        if (g_output_failed)
            return ENCODER_FAILED;
        // With the codecs there and the size one they take, the settings
        // fixed, opening fails only for want of memory or of threads (x264
        // says nothing when it cannot start its threads).
        if (!m_refused)
            note_out_of_memory();
        return ENCODER_CANNOT_OPEN;
    }
    if (!read_palette())
        return ENCODER_FAILED;
    bool input_ok = true;
    for (int i = 0; i < m_job.frames; ++i) {
        if (!put_frame(input_ok))
            return ENCODER_FAILED;
        if (m_job.progress_fd >= 0)
            dprintf(m_job.progress_fd, "%d %d\n", i + 1, m_job.frames);
    }
    // Nothing may follow the last record.
    std::uint8_t extra;
    if (read(m_in, &extra, 1) != 0)
        return ENCODER_FAILED;
    if (!put_sound(nullptr, 0))
        return ENCODER_FAILED;
    const int rest = av_audio_fifo_size(m_fifo.get());
    if ((rest > 0 && !encode_audio(rest)) || !send(m_audio.get(), m_audio_stream, nullptr) ||
        !send(m_video.get(), m_video_stream, nullptr) || av_write_trailer(m_format.ctx) < 0)
        return ENCODER_FAILED;
    if (to_file && !write_all(m_out, m_memory.bytes.data(), m_memory.bytes.size()))
        return ENCODER_FAILED;
    return g_output_failed ? ENCODER_FAILED : 0;
}

}  // namespace

bool silence_libraries()
{
    av_log_set_callback(library_log);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // Standard error is the pipe's end that never blocks: what does not fit
    // is dropped.
    const bool moved = dup2(fds[1], 2) == 2;
    close(fds[1]);
    if (!moved) {
        close(fds[0]);
        return false;
    }
    g_library_prints = fds[0];
    return true;
}

std::uint64_t movie_bytes_written() { return g_output_bytes; }

int encode_movie(const EncoderJob& job, int in, int out)
{
    Encoder encoder(job, in, out);
    int code;
    try {
        code = encoder.run();
    } catch (const std::bad_alloc&) {
        note_out_of_memory();
        code = ENCODER_FAILED;
    }
    return encoder_outcome(code);
}

int encoder_outcome(int code)
{
    if (code == 0 || g_output_failed)
        return code;
    if (g_library_prints >= 0)
        read_library_prints();
    return ran_out_of_memory() ? ENCODER_OUT_OF_MEMORY : code;
}
