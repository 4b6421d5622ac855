#include "movie_preview.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>
#include <QPainter>
#include <vector>

MoviePreview::MoviePreview(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MoviePreview::advance);
}

MoviePreview::~MoviePreview() { closeMovie(); }

bool MoviePreview::openMovie(const QString& path)
{
    closeMovie();
    m_file.reset(std::fopen(QFile::encodeName(path).constData(), "rb"));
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
        colours[i] = 0xFF000000u | m_movie.palette[i];
    image.setColorTable(colours);
    for (int y = 0; y < m_movie.height; ++y) {
        const int stored = m_movie.bottom_up ? m_movie.height - 1 - y : y;
        std::copy_n(pixels.data() + static_cast<std::size_t>(stored) * m_movie.stride, m_movie.width, image.scanLine(y));
    }
    m_image = image;
    m_frame = index;
    update();
    return true;
}

void MoviePreview::play()
{
    if (!isOpen() || isPlaying())
        return;
    if (m_frame >= frameCount() - 1)
        showFrame(0);
    m_play_from = m_frame;
    m_clock.start();
    startSound();
    m_timer.start(static_cast<int>(std::max<std::uint32_t>(m_movie.micro_sec_per_frame / 1000, 1)));
}

void MoviePreview::stop()
{
    m_timer.stop();
    stopSound();
}

void MoviePreview::advance()
{
    // From the clock, not by counting ticks: a late tick skips, never drifts.
    const qint64 elapsed_us = m_clock.nsecsElapsed() / 1000;
    const qint64 frame = m_play_from + elapsed_us / std::max<std::uint32_t>(m_movie.micro_sec_per_frame, 1);
    if (frame >= frameCount()) {
        showFrame(frameCount() - 1);
        m_timer.stop();  // the sound runs out on its own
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
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(m_movie.samples_per_sec));
    format.setChannelCount(m_movie.channels);
    format.setSampleFormat(m_movie.bits_per_sample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    if (device.isNull() || !device.isFormatSupported(format))
        return;  // no sound here: the pictures play on their own
    const qint64 block = m_movie.channels * (m_movie.bits_per_sample / 8);
    const qint64 at = static_cast<qint64>(m_frame) * m_movie.micro_sec_per_frame * m_movie.samples_per_sec / 1000000 * block;
    if (at >= m_pcm.size())
        return;
    m_pcm_reader.setData(m_pcm);
    m_pcm_reader.open(QIODevice::ReadOnly);
    m_pcm_reader.seek(at);
    m_sink = new QAudioSink(device, format, this);
    m_sink->start(&m_pcm_reader);
}

void MoviePreview::stopSound()
{
    if (m_sink != nullptr) {
        m_sink->stop();
        delete m_sink;
        m_sink = nullptr;
    }
    m_pcm_reader.close();
}

void MoviePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_image.isNull())
        painter.drawImage(0, 0, m_image);
}
