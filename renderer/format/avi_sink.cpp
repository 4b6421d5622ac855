/*
 * Puts two movie writers, AVI and GIF, behind the one MovieSink interface. Each factory pairs a
 * writer function with a descriptor and colours; write() then runs that function over the sink's
 * own MovieFile and finishes the file. Callers get null from a factory when the file is not ready.
 */
#include "gif_writer.h"
#include "movie_file.h"
#include "movie_sink.h"

namespace {

// A movie the renderer writes itself into its output, front to back.
using Writer = int (*)(MovieFile& file, int width, int height, int frames, const FramePictureSource& frame_picture,
                       const FrameAudioSource& frame_audio, const TitleColours& colours);

class FileSink : public MovieSink {
public:
    FileSink(Writer writer, int fd, const TitleColours& colours) : m_writer(writer), m_file(fd), m_colours(colours) {}
    bool ready() const { return m_file.ready(); }

    const char* write(int width, int height, int frames, const FramePictureSource& frame_picture,
                      const FrameAudioSource& frame_audio) override
    {
        int failed = m_writer(m_file, width, height, frames, frame_picture, frame_audio, m_colours);
        // The writers leave finishing to their caller. With |= finish() runs even after a failed
        // write, and its failure alone counts: 0 | 1 is 1.
        failed |= !m_file.finish();
        // A frame count out of range, such as 301, gives this message too, since both writers
        // return 1 for it.
        return failed ? MSG_WRITE : nullptr;
    }

private:
    Writer m_writer;
    MovieFile m_file;
    TitleColours m_colours;
};

std::unique_ptr<MovieSink> make_file_sink(Writer writer, int fd, const TitleColours& colours)
{
    auto sink = std::make_unique<FileSink>(writer, fd, colours);
    if (!sink->ready())
        return nullptr;
    return sink;
}

// The sound has no place in a GIF.
int write_gif(MovieFile& file, int width, int height, int frames, const FramePictureSource& frame_picture,
              const FrameAudioSource&, const TitleColours& colours)
{
    return write_title_gif(file, width, height, frames, frame_picture, colours);
}

}  // namespace

std::unique_ptr<MovieSink> make_avi_sink(int fd, const TitleColours& colours)
{
    return make_file_sink(write_title_movie, fd, colours);
}

std::unique_ptr<MovieSink> make_gif_sink(int fd, const TitleColours& colours)
{
    return make_file_sink(write_gif, fd, colours);
}
