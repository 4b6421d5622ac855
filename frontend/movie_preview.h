// The movie view inside the preview area: opens a title movie (8-bit palette
// video, PCM sound) and keeps it open, shows a frame scaled to the view,
// plays it in time with its sound, and copies the open movie on request.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "avi_reader.h"

class QPainter;
class SoundOutput;

// What shows through a transparent background: squares of two greys, as
// picture editors show one.
inline constexpr int CHECKER_SQUARE = 8;
inline constexpr QRgb CHECKER_LIGHT = 0xFFCCCCCC, CHECKER_DARK = 0xFF999999;
void paint_checkerboard(QPainter& painter, const QRect& area, int square = CHECKER_SQUARE);

// Byte offset in the movie's PCM where frame begins, on a whole sample frame.
qint64 pcm_offset_of_frame(const AviMovieInfo& movie, int frame);

// The frame of a title movie that shows the whole title (the first of the
// twenty after the typed characters), within 0..frame_count - 1.
int whole_title_frame(int frame_count);

class MoviePreview : public QWidget {
    Q_OBJECT
public:
    explicit MoviePreview(QWidget* parent);
    ~MoviePreview() override;

    // False, keeping nothing open, when path is not such a movie. The file
    // stays open until the next openMovie or closeMovie: a file put in its
    // place meanwhile changes nothing here.
    bool openMovie(const QString& path);
    void closeMovie();
    // From the frame where the last play stopped; from the start after
    // openMovie or once the end was reached.
    void play();
    void stop();

    // The next play starts from the beginning.
    void rewind() { m_resume = 0; }
    // The background pixels (the palette's even entries) shown as a
    // checkerboard, as the movie will be saved without them; from the next
    // frame shown.
    void setTransparentBackground(bool transparent) { m_transparent = transparent; }
    bool hasTransparentBackground() const { return m_transparent; }
    // Shows the picture darkened: it is no longer what the fields ask for.
    void setDimmed(bool dimmed);
    bool isDimmed() const { return m_dimmed; }

    bool isOpen() const { return m_file != nullptr; }
    bool isPlaying() const { return m_timer.isActive(); }
    // Whether sound drives the picture in the current play (or is still
    // being started for it).
    bool hasSoundOutput() const { return m_sound_play != 0 && !m_sound_done; }
    QSize movieSize() const;
    int frameCount() const;
    int currentFrame() const { return m_frame; }
    // The frame on show, in the movie's palette (Format_Indexed8), the
    // background's entries clear when it is transparent.
    const QImage& frameImage() const { return m_image; }
    // Shows a frame; the next play still starts where it would have.
    bool showFrame(int index);

    // The open movie's descriptor, which Save reads (it stays the movie
    // shown whatever happens to its name); -1 when nothing is open.
    int movieDescriptor() const;

signals:
    // Play began, or ended (stopped, or the end was reached).
    void playingChanged(bool playing);
    // A new frame is on show (after its paint was requested).
    void frameShown(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();
    void startSound();
    void stopSound();
    // Microseconds of the movie played since play(): what the sound output
    // has played while there is one, the wall clock otherwise.
    qint64 playedUs();

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_file;
    AviMovieInfo m_movie;
    QImage m_image;
    int m_frame = 0;
    int m_resume = 0;      // where the next play starts
    int m_play_from = 0;
    bool m_dimmed = false;
    bool m_transparent = false;
    QTimer m_timer;
    QElapsedTimer m_wall;  // runs from m_wall_base_us when no sound drives
    qint64 m_wall_base_us = 0;
    qint64 m_played_us = 0;
    QElapsedTimer m_audio_still;  // since the sound output last advanced
    bool m_sound_done = false;    // the wall clock has taken over
    QByteArray m_pcm;
    SoundOutput* m_sound;      // owned: a child of this widget
    quint64 m_sound_play = 0;  // the play the sound output runs; 0 for none
    quint64 m_plays = 0;       // plays asked of the sound output so far
};
