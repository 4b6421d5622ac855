#include "movie_file.h"
#include "movie_sink.h"

namespace {

class AviSink : public MovieSink {
public:
    AviSink(int fd, const TitleColours& colours) : m_file(fd), m_colours(colours) {}
    bool ready() const { return m_file.ready(); }

    const char* write(int width, int height, int frames, const FramePictureSource& frame_picture,
                      const FrameAudioSource& frame_audio) override
    {
        int failed = write_title_movie(m_file, width, height, frames, frame_picture, frame_audio, m_colours);
        failed |= !m_file.finish();
        return failed ? MSG_WRITE : nullptr;
    }

private:
    MovieFile m_file;
    TitleColours m_colours;
};

}  // namespace

std::unique_ptr<MovieSink> make_avi_sink(int fd, const TitleColours& colours)
{
    auto sink = std::make_unique<AviSink>(fd, colours);
    if (!sink->ready())
        return nullptr;
    return sink;
}
