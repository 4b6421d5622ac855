#include "encoder.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "avi_writer.h"
#include "frame_stream.h"

namespace {

// Black and white as limited-range video has them; chroma is neutral.
constexpr std::uint8_t LUMA_BLACK = 16;
constexpr std::uint8_t LUMA_WHITE = 235;
constexpr std::uint8_t CHROMA_NEUTRAL = 128;
constexpr int IO_BUFFER = 64 * 1024;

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
    const int fd = *static_cast<int*>(opaque);
    return write_all(fd, buf, static_cast<std::size_t>(size)) ? size : AVERROR(EIO);
}

// A regular file: the movie is made in memory, where the MP4 muxer can go
// back and read it to put its index first, and written out whole at the end.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
};
struct MemoryCursor {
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
        return AVERROR(ENOMEM);
    }
    std::memcpy(c->file->bytes.data() + c->pos, buf, static_cast<std::size_t>(size));
    c->pos = end;
    return size;
}

int memory_read(void* opaque, std::uint8_t* buf, int size)
{
    auto* c = static_cast<MemoryCursor*>(opaque);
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
    c->pos = static_cast<std::size_t>(to);
    return to;
}

Io memory_io(MemoryCursor* cursor, bool writable)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER));
    if (buffer == nullptr)
        return nullptr;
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
    delete static_cast<MemoryCursor*>(pb->opaque);
    IoFree()(pb);
    return 0;
}

struct OutputFormat {
    AVFormatContext* ctx = nullptr;
    OutputFormat() = default;
    OutputFormat(const OutputFormat&) = delete;
    OutputFormat& operator=(const OutputFormat&) = delete;
    ~OutputFormat() { avformat_free_context(ctx); }
};

class Encoder {
public:
    Encoder(const EncoderJob& job, int in, int out) : m_job(job), m_in(in), m_out(out) {}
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

    const EncoderJob& m_job;
    int m_in;
    int m_out;
    OutputFormat m_format;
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
    std::int64_t m_picture_pts = 0;
    std::int64_t m_audio_pts = 0;
};

bool Encoder::add_stream(AVCodecContext* c, AVStream*& stream)
{
    stream = avformat_new_stream(m_format.ctx, nullptr);
    if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, c) < 0)
        return false;
    stream->time_base = c->time_base;
    return true;
}

bool Encoder::open_video()
{
    const bool mp4 = m_job.format == EncoderJob::mp4;
    const AVCodec* codec = avcodec_find_encoder_by_name(mp4 ? "libx264" : "libvpx-vp9");
    if (codec == nullptr)
        return false;
    m_video.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = m_video.get();
    if (c == nullptr)
        return false;
    // 4:2:0 video has even sides; the odd one gets a black column or row.
    c->width = (m_job.width + 1) & ~1;
    c->height = (m_job.height + 1) & ~1;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->sample_aspect_ratio = AVRational{1, 1};
    c->time_base = AVRational{1, static_cast<int>(AVI_FRAMES_PER_SECOND)};
    c->framerate = AVRational{static_cast<int>(AVI_FRAMES_PER_SECOND), 1};
    // A key frame a second, so that a player can start anywhere and a pipe's
    // fragments stay short.
    c->gop_size = static_cast<int>(AVI_FRAMES_PER_SECOND);
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    if ((m_format.ctx->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* raw = nullptr;
    if (mp4) {
        av_dict_set(&raw, "preset", "fast", 0);
        // Still white text on black: the tuning for still images keeps its
        // edges sharp (well above 35 dB of luma on small, detailed titles)
        // at a smaller size than a lower CRF alone.
        av_dict_set(&raw, "tune", "stillimage", 0);
        av_dict_set(&raw, "crf", "16", 0);
        // Without B-frames every frame is stored as it is shown: a pipe's
        // fragments, which have no edit list, then start at zero too.
        c->max_b_frames = 0;
    } else {
        c->bit_rate = 0;  // constant quality
        av_dict_set(&raw, "crf", "30", 0);
        av_dict_set(&raw, "deadline", "good", 0);
        av_dict_set(&raw, "cpu-used", "5", 0);
        av_dict_set(&raw, "row-mt", "1", 0);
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
    const bool mp4 = m_job.format == EncoderJob::mp4;
    const AVCodec* codec = avcodec_find_encoder_by_name(mp4 ? "aac" : "libopus");
    if (codec == nullptr)
        return false;
    m_audio.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = m_audio.get();
    if (c == nullptr)
        return false;
    // AAC takes the movie's own rate; Opus only 48 kHz.
    c->sample_rate = mp4 ? static_cast<int>(AVI_SAMPLE_RATE) : 48000;
    c->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
    c->bit_rate = mp4 ? 32000 : 48000;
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
                            static_cast<int>(AVI_SAMPLE_RATE), 0, nullptr) < 0)
        return false;
    m_resampler.reset(swr);
    if (swr_init(swr) < 0)
        return false;
    m_fifo.reset(av_audio_fifo_alloc(c->sample_fmt, 1, 4 * std::max(c->frame_size, 1024)));
    m_sound.reset(av_frame_alloc());
    return m_fifo != nullptr && m_sound != nullptr;
}

bool Encoder::open(bool to_file)
{
    const bool mp4 = m_job.format == EncoderJob::mp4;
    if (avformat_alloc_output_context2(&m_format.ctx, nullptr, mp4 ? "mp4" : "webm", nullptr) < 0)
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
    m_format.ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_packet.reset(av_packet_alloc());
    if (m_packet == nullptr || !open_video() || !open_audio())
        return false;
    AVDictionary* options = nullptr;
    if (mp4)
        av_dict_set(&options, "movflags", to_file ? "+faststart" : "+frag_keyframe+empty_moov+default_base_moof", 0);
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
    av_frame_unref(f);
    f->nb_samples = samples;
    f->format = m_audio->sample_fmt;
    f->sample_rate = m_audio->sample_rate;
    if (av_channel_layout_copy(&f->ch_layout, &m_audio->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0 ||
        av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(f->data), samples) != samples)
        return false;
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
    std::uint8_t pcm[AVI_FRAME_AUDIO_BYTES];
    input_ok = read_all(m_in, &kind, 1) && read_all(m_in, pcm, sizeof pcm) && kind <= FRAME_PICTURE;
    if (!input_ok)
        return false;
    if (!put_sound(pcm, static_cast<int>(AVI_FRAME_SAMPLES)))
        return false;

    AVFrame* f = m_picture.get();
    if (av_frame_make_writable(f) < 0)
        return false;
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? f->height : (f->height + 1) / 2;
        std::memset(f->data[plane], plane == 0 ? LUMA_BLACK : CHROMA_NEUTRAL,
                    static_cast<std::size_t>(f->linesize[plane]) * rows);
    }
    if (kind == FRAME_PICTURE) {
        std::uint8_t band[8];
        input_ok = read_all(m_in, band, sizeof band);
        const std::uint32_t begin = band[0] | band[1] << 8 | band[2] << 16 | std::uint32_t(band[3]) << 24;
        const std::uint32_t end = band[4] | band[5] << 8 | band[6] << 16 | std::uint32_t(band[7]) << 24;
        // Lengths from the pipe are checked like any file's.
        input_ok = input_ok && begin <= end && end <= static_cast<std::uint32_t>(m_job.height);
        for (std::uint32_t row = begin; input_ok && row < end; ++row) {
            input_ok = read_all(m_in, m_row.data(), m_row.size());
            // Rows come bottom first.
            std::uint8_t* y = f->data[0] + static_cast<std::ptrdiff_t>(m_job.height - 1 - row) * f->linesize[0];
            for (std::size_t x = 0; x < m_row.size(); ++x)
                y[x] = (m_row[x] & 1) != 0 ? LUMA_WHITE : LUMA_BLACK;
        }
        if (!input_ok)
            return false;
    }
    f->pts = m_picture_pts++;
    return send(m_video.get(), m_video_stream, f);
}

int Encoder::run()
{
    struct stat st {};
    const bool to_file = fstat(m_out, &st) == 0 && S_ISREG(st.st_mode);
    m_out_fd = m_out;
    if (!open(to_file))
        return g_output_failed ? ENCODER_FAILED : ENCODER_CANNOT_OPEN;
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

std::uint64_t movie_bytes_written() { return g_output_bytes; }

int encode_movie(const EncoderJob& job, int in, int out)
{
    // The renderer prints the run's one line; the libraries say nothing.
    av_log_set_level(AV_LOG_QUIET);
    Encoder encoder(job, in, out);
    return encoder.run();
}
