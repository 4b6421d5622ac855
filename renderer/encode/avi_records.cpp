#include "avi_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "avi_reader.h"
#include "avi_writer.h"
#include "fd.h"
#include "frame_stream.h"
#include "gif_writer.h"
#include "movie_file.h"
#include "movie_format.h"
#include "out_of_memory.h"
#include "riff.h"

namespace {

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool write_all(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The movie's colours, as its first two palette entries give them.
TitleColours colours_of(const AviMovieInfo& m) { return {m.palette[0], m.palette[1]}; }

// The renderer's kind of movie, and no other: what the records can carry
// and the encoder's timing assumes.
bool is_renderers_movie(const AviMovieInfo& m, std::size_t pcm_bytes)
{
    if (m.width > MAX_FRAME_SIDE || m.height > MAX_FRAME_SIDE || !m.bottom_up ||
        m.stride != frame_stride(static_cast<std::uint32_t>(m.width)) ||
        m.micro_sec_per_frame != 1000000 / TITLE_MOVIE.frames_per_second || m.frames.empty() ||
        m.frames.size() > static_cast<std::size_t>(AVI_MAX_FRAMES) || m.frames.size() != m.total_frames ||
        m.palette_size < 2)
        return false;
    // Every picture whole, or empty where the renderer had no memory for it:
    // a cut file is refused, not encoded short.
    const std::uint64_t picture = static_cast<std::uint64_t>(m.stride) * static_cast<std::uint32_t>(m.height);
    for (const AviChunkRef& frame : m.frames)
        if (frame.size != 0 && frame.size != picture)
            return false;
    // Two colours alternating, as the renderer writes its palette.
    const TitleColours colours = colours_of(m);
    for (int i = 0; i < m.palette_size; ++i)
        if (m.palette[i] != palette_8_colour(static_cast<std::uint32_t>(i), colours))
            return false;
    return m.has_audio && m.channels == 1 && m.bits_per_sample == TITLE_MOVIE.bits_per_sample() &&
           m.samples_per_sec == TITLE_MOVIE.sample_rate && m.audio.size() == m.frames.size() &&
           pcm_bytes == m.frames.size() * TITLE_MOVIE.frame_audio_bytes();
}

// The file as the renderer finished it: the form as long as the file, and
// the index there, naming each frame's sound and picture chunk where they
// lie with the sizes their headers declare. The reader cuts what runs past
// its parent and walks a file without an index; a movie missing bytes
// anywhere must not pass for whole.
bool is_whole(std::FILE* file, const AviMovieInfo& m, std::uint64_t file_size)
{
    RiffChunk form, movi, idx1;
    if (!riff_form(file, pack_fourcc('A', 'V', 'I', ' '), form) ||
        static_cast<std::uint64_t>(form.size) + 8 != file_size ||
        !riff_find(file, form.begin + 4, form.end, FOURCC_LIST, movi, pack_fourcc('m', 'o', 'v', 'i')) ||
        !riff_find(file, movi.next, form.end, pack_fourcc('i', 'd', 'x', '1'), idx1))
        return false;
    constexpr std::size_t ENTRY = 16;
    const std::size_t entries = 2 * m.frames.size();
    if (idx1.size != entries * ENTRY || idx1.end - idx1.begin != idx1.size)
        return false;
    std::vector<std::uint8_t> index(idx1.size);
    std::size_t got = 0;
    if (!riff_read(file, idx1, index.data(), index.size(), got) || got != index.size())
        return false;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint8_t* e = index.data() + i * ENTRY;
        const AviChunkRef& chunk = i % 2 == 0 ? m.audio[i / 2] : m.frames[i / 2];
        const std::uint32_t id = get_fourcc(e + 0);           // dwChunkId
        const std::uint64_t offset = get_u32le(e + 8);        // dwOffset, from the movi list's type
        const std::uint32_t size = get_u32le(e + 12);         // dwSize
        if (id != (i % 2 == 0 ? pack_fourcc('0', '1', 'w', 'b') : pack_fourcc('0', '0', 'd', 'b')) ||
            movi.begin + offset + 8 != chunk.offset || size != chunk.size)
            return false;
    }
    return true;
}

// Each frame as a record: its sound, then the band of rows that hold white
// (none: a black frame).
bool write_records(std::FILE* file, const AviMovieInfo& movie, const std::vector<std::uint8_t>& pcm, int fd)
{
    const std::size_t width = static_cast<std::size_t>(movie.width);
    const std::uint32_t height = static_cast<std::uint32_t>(movie.height);
    std::vector<std::uint8_t> pixels;
    const TitleColours colours = colours_of(movie);
    std::uint8_t palette[8];
    for (int b = 0; b < 4; ++b) {
        palette[b] = static_cast<std::uint8_t>(colours.background >> (8 * b));  // u32le background
        palette[4 + b] = static_cast<std::uint8_t>(colours.text >> (8 * b));    // u32le text
    }
    if (!write_all(fd, palette, sizeof palette))
        return false;
    for (std::size_t i = 0; i < movie.frames.size(); ++i) {
        if (read_avi_frame(file, movie, i, pixels) != 0)
            return false;
        const auto white = [&](std::uint32_t row) {
            const std::uint8_t* p = pixels.data() + row * movie.stride;
            for (std::size_t x = 0; x < width; ++x)
                if ((p[x] & 1) != 0)
                    return true;
            return false;
        };
        std::uint32_t begin = 0, end = height;
        while (begin < end && !white(begin))
            ++begin;
        while (end > begin && !white(end - 1))
            --end;
        const std::uint8_t kind = begin == end ? FRAME_BLACK : FRAME_PICTURE;
        const std::size_t sound = TITLE_MOVIE.frame_audio_bytes();
        if (!write_all(fd, &kind, 1) || !write_all(fd, pcm.data() + i * sound, sound))
            return false;
        if (kind == FRAME_BLACK)
            continue;
        std::uint8_t band[8];
        for (int b = 0; b < 4; ++b) {
            band[b] = static_cast<std::uint8_t>(begin >> (8 * b));      // u32le band_begin
            band[4 + b] = static_cast<std::uint8_t>(end >> (8 * b));    // u32le band_end
        }
        if (!write_all(fd, band, sizeof band))
            return false;
        for (std::uint32_t row = begin; row < end; ++row)
            if (!write_all(fd, pixels.data() + row * movie.stride, width))
                return false;
    }
    return true;
}

// The GIF, written here with the renderer's own writer from the movie's
// frames; progress as the encoder gives it.
int write_gif(std::FILE* file, const AviMovieInfo& movie, const EncoderJob& job, int out)
{
    MovieFile gif(out);
    if (!gif.ready())
        return ENCODER_OUT_OF_MEMORY;
    std::vector<std::uint8_t> pixels;
    bool read = true;
    const auto tell = [&](int done) {
        if (job.progress_fd >= 0)
            dprintf(job.progress_fd, "%d %d\n", done, job.frames);
    };
    const FramePictureSource frame = [&](int i) {
        if (i > 0)
            tell(i);
        FramePicture picture;
        read = read && read_avi_frame(file, movie, static_cast<std::size_t>(i), pixels) == 0;
        if (!read)
            return picture;
        picture.made = true;
        picture.pixels = pixels.data();
        picture.band_end = static_cast<std::uint32_t>(movie.height);
        return picture;
    };
    TitleColours colours = colours_of(movie);
    if (job.transparent)
        colours.background = TRANSPARENT_BACKGROUND;
    const int failed = write_title_gif(gif, job.width, job.height, job.frames, frame, colours);
    if (!gif.finish() || failed != 0)
        return ENCODER_FAILED;
    if (!read)
        return ENCODER_FAILED;
    tell(job.frames);
    return 0;
}

}  // namespace

int encode_from_avi(EncoderJob job, int in, int out)
{
    // The reader seeks; a pipe or a device is no movie file.
    struct stat st {}, out_st {};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        return ENCODER_FAILED;
    // The movie is never written over itself, whatever name the output has.
    if (fstat(out, &out_st) != 0 || (out_st.st_dev == st.st_dev && out_st.st_ino == st.st_ino))
        return ENCODER_FAILED;
    const int own = dup(in);
    std::unique_ptr<std::FILE, FileClose> file(own < 0 ? nullptr : fdopen(own, "rb"));
    if (file == nullptr) {
        if (own >= 0)
            close(own);
        return ENCODER_FAILED;
    }
    AviMovieInfo movie;
    std::vector<std::uint8_t> pcm;
    try {
        if (read_avi_movie(file.get(), movie) != 0 || read_avi_audio(file.get(), movie, pcm) != 0 ||
            !is_renderers_movie(movie, pcm.size()) ||
            !is_whole(file.get(), movie, static_cast<std::uint64_t>(st.st_size)))
            return ENCODER_FAILED;
    } catch (const std::bad_alloc&) {
        return ENCODER_OUT_OF_MEMORY;
    }

    job.width = movie.width;
    job.height = movie.height;
    job.frames = static_cast<int>(movie.frames.size());
    if (job.format == &GIF_OUTPUT_FORMAT) {
        // As the encoder refuses a rate its formats are not made at.
        if (!takes_frame_rate(*job.format, job.frames_per_second))
            return ENCODER_CANNOT_OPEN;
        try {
            return write_gif(file.get(), movie, job, out);
        } catch (const std::bad_alloc&) {
            return ENCODER_OUT_OF_MEMORY;
        }
    }

    Fd records_read, records_write;
    if (!open_pipe(records_read, records_write))
        return ENCODER_FAILED;
    bool written = false;
    // The records go through a pipe to the encoder, as the renderer's do; an
    // encoder that stops reading closes its end, which ends the writer.
    std::thread writer;
    try {
        writer = std::thread([&] {
            try {
                written = write_records(file.get(), movie, pcm, records_write.fd);
            } catch (const std::bad_alloc&) {
                note_out_of_memory();
            }
            records_write.reset();
        });
    } catch (const std::system_error&) {
        return ENCODER_OUT_OF_MEMORY;  // no room for the thread's stack
    }
    const int code = encode_movie(job, records_read.fd, out);
    records_read.reset();
    writer.join();
    return code == 0 && !written ? encoder_outcome(ENCODER_FAILED) : code;
}
