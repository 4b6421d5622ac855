// The movie view inside the preview area: opens a title movie (8-bit palette
// video, PCM sound), shows a frame at the movie's size, plays it in time with
// its sound, and releases the file on close.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "avi_reader.h"

class QAudioSink;

class MoviePreview : public QWidget {
    Q_OBJECT
public:
    explicit MoviePreview(QWidget* parent);
    ~MoviePreview() override;

    // False, showing nothing, when path is not such a movie.
    bool openMovie(const QString& path);
    void closeMovie();
    // From the current frame, or from the start once the end was reached.
    void play();
    void stop();

    bool isOpen() const { return m_file != nullptr; }
    bool isPlaying() const { return m_timer.isActive(); }
    QSize movieSize() const;
    int frameCount() const;
    int currentFrame() const { return m_frame; }
    // The frame on show, in the movie's palette (Format_Indexed8).
    const QImage& frameImage() const { return m_image; }
    bool showFrame(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();
    void startSound();
    void stopSound();

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_file;
    AviMovieInfo m_movie;
    QImage m_image;
    int m_frame = 0;
    int m_play_from = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QByteArray m_pcm;
    QBuffer m_pcm_reader;
    QAudioSink* m_sink = nullptr;  // owned: a child of this widget
};
