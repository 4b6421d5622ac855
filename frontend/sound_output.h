// The movie's sound, played on a thread of its own: any call into the sound
// system may wait on the sound server (one that is stalled, suspended or
// gone), and no such wait may hold the window. The window asks through
// queued signals and reads back what the output reports; it never calls
// into the sound system itself.
#pragma once

#include <QAudioFormat>
#include <QBuffer>
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>

class QAudioSink;

// What the sound thread last saw of the play it runs, for the window to
// read at any time without waiting.
class SoundReport {
public:
    struct State {
        quint64 play = 0;         // the play these figures belong to
        bool started = false;     // the output has taken the sound
        bool failed = false;      // no output for it: none there, refused, or lost
        bool fed_all = false;     // every byte has been handed to the output
        qint64 processed_us = 0;  // what the output says it has played
    };
    State get() const
    {
        QMutexLocker lock(&m_mutex);
        return m_state;
    }
    void set(const State& state)
    {
        QMutexLocker lock(&m_mutex);
        m_state = state;
    }
    // The play the window wants now; 0 for none. A request the sound thread
    // reaches late (it waited on the server meanwhile) is dropped unless it
    // is still wanted.
    std::atomic<quint64> wanted{0};

private:
    mutable QMutex m_mutex;  // never held across a call into the sound system
    State m_state;
};

// Lives on the sound thread; owns the output and the sound it plays.
class SoundWorker : public QObject {
    Q_OBJECT
public:
    explicit SoundWorker(std::shared_ptr<SoundReport> report);
    ~SoundWorker() override;

    void start(quint64 play, const QByteArray& pcm, int rate, int channels, int bits);
    void stop();

private:
    void poll();
    void feed();
    void publish(bool failed);

    std::shared_ptr<SoundReport> m_report;
    quint64 m_play = 0;
    bool m_started = false;
    QBuffer m_pcm;
    QIODevice* m_feed = nullptr;  // the output's own, while it plays
    QTimer m_poll;
    QAudioSink* m_sink = nullptr;          // owned: a child
    QAudioSink* m_stopped_sink = nullptr;  // the last one stopped, likewise
};

// The window's side: asks the worker on the process's sound thread to play
// or stop, and holds the report it fills. Returns at once, whatever the
// sound server does.
class SoundOutput : public QObject {
    Q_OBJECT
public:
    explicit SoundOutput(QObject* parent);
    ~SoundOutput() override;

    // Plays pcm (from its first byte) as play, a number not used before.
    void start(quint64 play, const QByteArray& pcm, int rate, int channels, int bits);
    void stop();
    SoundReport::State report() const { return m_report->get(); }

signals:
    void startRequested(quint64 play, const QByteArray& pcm, int rate, int channels, int bits);
    void stopRequested();

private:
    std::shared_ptr<SoundReport> m_report;
    SoundWorker* m_worker;  // owned: deleted on its own thread once it is free
};
