#include "movie_preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "contract.h"
#include "provision.h"
#include "sound_output.h"

namespace {

// Ticks of the picture clock: a frame lasts 200 ms, so a frame is late by
// at most this much.
constexpr int TICK_MS = 5;
// A sound output that plays nothing for this long is given up, also one
// still waiting on its server to start.
constexpr qint64 SOUND_GIVE_UP_MS = 3000;

qint64 us_per_frame(const AviMovieInfo& movie) { return std::max<qint64>(movie.micro_sec_per_frame, 1); }

}  // namespace

void paint_checkerboard(QPainter& painter, const QRect& area, int square)
{
    for (int y = area.top(); y <= area.bottom(); y += square)
        for (int x = area.left(); x <= area.right(); x += square)
            painter.fillRect(QRect(x, y, square, square).intersected(area),
                             QColor::fromRgba(((x - area.left() + y - area.top()) / square) % 2 == 0 ? CHECKER_LIGHT
                                                                                                     : CHECKER_DARK));
}

qint64 pcm_offset_of_frame(const AviMovieInfo& movie, int frame)
{
    if (frame <= 0)
        return 0;
    // frame * us * rate overflows 64 bits for hostile headers.
    __extension__ using wide = unsigned __int128;
    const wide samples = static_cast<wide>(frame) * movie.micro_sec_per_frame * movie.samples_per_sec / 1000000u;
    const qint64 block = static_cast<qint64>(movie.channels) * (movie.bits_per_sample / 8);
    const wide bytes = samples * static_cast<wide>(block);
    return bytes > static_cast<wide>(INT64_MAX) ? INT64_MAX : static_cast<qint64>(bytes);
}

int whole_title_frame(int frame_count)
{
    // Black frames end the movie, after those of the whole title.
    return std::clamp(frame_count - HOLD_FRAMES - TAIL_FRAMES, 0, std::max(frame_count - 1, 0));
}

MoviePreview::MoviePreview(QWidget* parent) : QWidget(parent), m_sound(new SoundOutput(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MoviePreview::advance);
}

MoviePreview::~MoviePreview() { closeMovie(); }

bool MoviePreview::openMovie(const QString& path)
{
    closeMovie();
    // A pipe or device in the movie's place must not block the window: only
    // a plain file is read.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0)) {
        ::close(fd);
        return false;
    }
    m_file.reset(fd >= 0 ? fdopen(fd, "rb") : nullptr);
    if (fd >= 0 && !m_file)
        ::close(fd);
    if (!m_file || read_avi_movie(m_file.get(), m_movie) != 0 || m_movie.frames.empty()) {
        closeMovie();
        return false;
    }
    std::vector<std::uint8_t> pcm;
    if (read_avi_audio(m_file.get(), m_movie, pcm) == 0)
        m_pcm = QByteArray(reinterpret_cast<const char*>(pcm.data()), static_cast<qsizetype>(pcm.size()));
    if (!showFrame(0)) {
        closeMovie();
        return false;
    }
    m_resume = 0;
    return true;
}

void MoviePreview::closeMovie()
{
    stop();
    m_file.reset();
    m_movie = AviMovieInfo{};
    m_image = QImage();
    m_pcm.clear();
    m_frame = 0;
    m_resume = 0;
    update();
}

QSize MoviePreview::movieSize() const { return isOpen() ? QSize(m_movie.width, m_movie.height) : QSize(); }

int MoviePreview::frameCount() const { return static_cast<int>(m_movie.frames.size()); }

bool MoviePreview::showFrame(int index)
{
    std::vector<std::uint8_t> pixels;
    if (!m_file || index < 0 || read_avi_frame(m_file.get(), m_movie, static_cast<std::size_t>(index), pixels) != 0)
        return false;
    QImage image(m_movie.width, m_movie.height, QImage::Format_Indexed8);
    QList<QRgb> colours(256, qRgb(0, 0, 0));
    for (int i = 0; i < m_movie.palette_size; ++i)
        colours[i] = m_transparent && i % 2 == 0 ? qRgba(0, 0, 0, 0) : 0xFF000000u | m_movie.palette[i];
    image.setColorTable(colours);
    for (int y = 0; y < m_movie.height; ++y) {
        const int stored = m_movie.bottom_up ? m_movie.height - 1 - y : y;
        std::copy_n(pixels.data() + static_cast<std::size_t>(stored) * m_movie.stride, m_movie.width, image.scanLine(y));
    }
    m_image = image;
    m_frame = index;
    update();
    emit frameShown(index);
    return true;
}

void MoviePreview::play()
{
    if (!isOpen() || isPlaying())
        return;
    if (m_resume >= frameCount() - 1)
        m_resume = 0;
    m_play_from = m_resume;
    if (m_frame != m_play_from)
        showFrame(m_play_from);
    m_played_us = 0;
    m_wall_base_us = 0;
    m_audio_still.invalidate();
    m_sound_done = false;
    startSound();
    m_wall.start();
    m_timer.start(TICK_MS);
    emit playingChanged(true);
}

void MoviePreview::stop()
{
    const bool was_playing = isPlaying();
    if (was_playing)
        m_resume = m_frame;
    m_timer.stop();
    stopSound();
    if (was_playing)
        emit playingChanged(false);
}

void MoviePreview::setDimmed(bool dimmed)
{
    if (dimmed == m_dimmed)
        return;
    m_dimmed = dimmed;
    update();
}

qint64 MoviePreview::playedUs()
{
    if (m_sound_play != 0 && !m_sound_done) {
        const SoundReport::State sound = m_sound->report();
        const bool ours = sound.play == m_sound_play;
        if (ours && sound.processed_us > m_played_us) {
            m_played_us = sound.processed_us;
            m_audio_still.start();
        }
        // All handed over and no longer advancing: the sound has ended (it
        // may be shorter than the picture). An output that does not play
        // for 3 s is given up, also one that never started (its server
        // does not answer) and one that took its first buffer and then
        // stalled (a suspended device). The wall clock goes on from what was
        // heard; the output is let go at the movie's end, so nothing still
        // buffered is cut.
        const qint64 still_ms = m_audio_still.isValid() ? m_audio_still.elapsed() : m_wall.elapsed();
        const bool ended = (ours && sound.fed_all && m_audio_still.isValid() && still_ms > 100) || still_ms > SOUND_GIVE_UP_MS;
        const bool failed = ours && sound.failed;
        if (!ended && !failed)
            return m_played_us;
        m_sound_done = true;
        // No output at all: the wall clock has run since Play.
        if (!(failed && !m_audio_still.isValid())) {
            m_wall_base_us = m_played_us;
            m_wall.start();
        }
    }
    m_played_us = std::max(m_played_us, m_wall_base_us + m_wall.nsecsElapsed() / 1000);
    return m_played_us;
}

void MoviePreview::advance()
{
    const qint64 frame = m_play_from + playedUs() / us_per_frame(m_movie);
    if (frame >= frameCount()) {
        if (m_frame != frameCount() - 1)
            showFrame(frameCount() - 1);
        m_timer.stop();
        stopSound();  // the sound has played to the end with the picture
        m_resume = 0;
        emit playingChanged(false);
        return;
    }
    if (frame != m_frame)
        showFrame(static_cast<int>(frame));
}

void MoviePreview::startSound()
{
    stopSound();
    if (!m_movie.has_audio || m_pcm.isEmpty())
        return;
    const qint64 at = pcm_offset_of_frame(m_movie, m_play_from);
    if (at >= m_pcm.size())
        return;
    m_sound_play = ++m_plays;
    m_sound->start(m_sound_play, m_pcm.mid(at), static_cast<int>(m_movie.samples_per_sec), m_movie.channels,
                   m_movie.bits_per_sample);
}

void MoviePreview::stopSound()
{
    if (m_sound_play != 0)
        m_sound->stop();
    m_sound_play = 0;
}

int MoviePreview::movieDescriptor() const { return m_file ? fileno(m_file.get()) : -1; }

void MoviePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_transparent && !m_image.isNull())
        paint_checkerboard(painter, rect());
    else
        painter.fillRect(rect(), Qt::black);
    if (!m_image.isNull()) {
        // One movie pixel to one screen pixel where the view is the movie's
        // size on screen; smoothly scaled down where it is smaller.
        const qreal scale = devicePixelRatioF();
        const QSizeF on_screen(width() * scale, height() * scale);
        if (std::abs(on_screen.width() - m_image.width()) < scale + 0.5 && std::abs(on_screen.height() - m_image.height()) < scale + 0.5) {
            QImage image = m_image;
            image.setDevicePixelRatio(scale);
            painter.drawImage(QPointF(0, 0), image);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(rect(), m_image);
        }
    }
    if (m_dimmed)
        painter.fillRect(rect(), QColor(0, 0, 0, 160));
}
