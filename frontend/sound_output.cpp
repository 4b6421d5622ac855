#include "sound_output.h"

#include <stdlib.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QList>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// How often the worker reads the output's clock: the picture follows it, so
// a reading is at most this old.
constexpr int POLL_MS = 2;
// What the output holds ahead of what it plays: enough to ride out a busy
// machine (the clock the picture follows stops at each underrun); smaller
// buffers also made the server pause longer when a play begins.
constexpr qint64 BUFFER_US = 400000;
// How long the end of the program waits for the sound thread to finish what
// it is doing before ending without it.
constexpr int SOUND_THREAD_EXIT_MS = 300;

QThread* g_sound_thread = nullptr;

// Qt's PulseAudio engines (one lists the outputs, one carries them) try
// once, a few seconds after losing their server, to connect again, and give
// up for good when the server refuses them then (it is still restarting):
// the program stays silent though a new one has sound. Their reconnection
// is private. Each engine is found by its class as its failure is delivered
// to it; from then on its own later try is cancelled, so that no two
// connections are ever made at once, and each Play connects a lost engine
// again first, from the thread it belongs to.
class PulseEngineWatch : public QObject {
    Q_OBJECT
public:
    explicit PulseEngineWatch(QObject* engine) : QObject(engine), m_engine(engine)
    {
        connect(engine, SIGNAL(contextFailed()), this, SLOT(lost()), Qt::DirectConnection);
        // Listed only by a live connection: outputs are there again.
        connect(engine, SIGNAL(audioOutputsChanged()), this, SLOT(listed()), Qt::DirectConnection);
    }

    // On the engine's own thread: connects it again when it has lost its
    // server; waits on the server as any output does.
    void revive()
    {
        if (m_lost && thread() == QThread::currentThread())
            QMetaObject::invokeMethod(m_engine, "prepare", Qt::DirectConnection);
    }

private slots:
    void lost()
    {
        m_lost = true;
        // The engine asks for its own try once this returns.
        QMetaObject::invokeMethod(this, &PulseEngineWatch::cancelOwnTry, Qt::QueuedConnection);
    }
    void listed() { m_lost = false; }

private:
    void cancelOwnTry()
    {
        for (QObject* timer : QAbstractEventDispatcher::instance()->children())
            if (std::strcmp(timer->metaObject()->className(), "QSingleShotTimer") == 0)
                QObject::disconnect(timer, nullptr, m_engine, nullptr);
    }

    QObject* m_engine;
    std::atomic<bool> m_lost{false};
};

QMutex g_pulse_engines_mutex;
QList<QPointer<PulseEngineWatch>> g_pulse_engines;  // each owned by its engine

bool note_pulse_engine(void** data)
{
    auto* receiver = static_cast<QObject*>(data[0]);
    const auto* event = static_cast<const QEvent*>(data[1]);
    if (event->type() != QEvent::MetaCall || receiver == nullptr ||
        std::strcmp(receiver->metaObject()->className(), "QPulseAudioEngine") != 0)
        return false;
    QMutexLocker lock(&g_pulse_engines_mutex);
    for (const auto& watch : g_pulse_engines)
        if (watch && watch->parent() == receiver)
            return false;
    // On the engine's thread, before the failure reaches it.
    g_pulse_engines.append(new PulseEngineWatch(receiver));
    return false;  // delivered as usual
}

void revive_pulse_engines()
{
    QList<QPointer<PulseEngineWatch>> engines;
    {
        QMutexLocker lock(&g_pulse_engines_mutex);
        engines = g_pulse_engines;
    }
    for (const auto& watch : engines)
        if (watch)
            watch->revive();
}

void end_without_sound_thread(int status, void*)
{
    // The sound thread is still inside the sound library, waiting on a
    // server that does not answer: the library's teardown would pull its
    // state from under it. Stop here, as the program was about to.
    std::fflush(nullptr);
    _exit(status);
}

void end_sound_thread()
{
    QInternal::unregisterCallback(QInternal::EventNotifyCallback, note_pulse_engine);
    QThread* thread = g_sound_thread;
    g_sound_thread = nullptr;
    thread->quit();
    if (thread->wait(QDeadlineTimer(SOUND_THREAD_EXIT_MS))) {
        delete thread;
        return;
    }
    // Stuck: it cannot be ended from here and must not be destroyed while
    // it runs. It goes with the process.
    on_exit(end_without_sound_thread, nullptr);
}

// One for the whole process: the sound system's state (its connection to
// the server) belongs to the thread that first uses it.
QThread* sound_thread()
{
    if (g_sound_thread == nullptr) {
        g_sound_thread = new QThread;
        g_sound_thread->setObjectName(QStringLiteral("sound"));
        g_sound_thread->start();
        QInternal::registerCallback(QInternal::EventNotifyCallback, note_pulse_engine);
        qAddPostRoutine(end_sound_thread);
    }
    return g_sound_thread;
}

}  // namespace

SoundWorker::SoundWorker(std::shared_ptr<SoundReport> report)
    : m_report(std::move(report)), m_pcm(this), m_poll(this)
{
    m_poll.setTimerType(Qt::PreciseTimer);
    connect(&m_poll, &QTimer::timeout, this, &SoundWorker::poll);
}

SoundWorker::~SoundWorker()
{
    stop();
    delete m_stopped_sink;
}

void SoundWorker::start(quint64 play, const QByteArray& pcm, int rate, int channels, int bits)
{
    stop();
    // Requests reached late (this thread waited on the server) are dropped.
    if (play != m_report->wanted.load())
        return;
    m_play = play;
    m_started = false;
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(bits == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    // The server may have come back since the last play: the outputs it
    // lists and plays to are those of a live connection.
    revive_pulse_engines();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(format)) {
        publish(true);  // no sound here: the wall clock drives the picture
        return;
    }
    m_pcm.setData(pcm);
    m_pcm.open(QIODevice::ReadOnly);
    m_sink = new QAudioSink(device, format, this);
    m_sink->setBufferSize(format.bytesForDuration(BUFFER_US));
    m_feed = m_sink->start();
    if (play != m_report->wanted.load()) {
        stop();  // stopped while the output was starting
        return;
    }
    if (m_sink->state() == QAudio::StoppedState) {
        publish(true);
        stop();
        return;
    }
    m_started = true;
    feed();
    publish(false);
    m_poll.start(POLL_MS);
}

void SoundWorker::stop()
{
    m_poll.stop();
    if (m_sink != nullptr) {
        m_sink->stop();  // lets the output go
        // Qt's PulseAudio output may still call back into a sink just
        // stopped, from its own thread: it is deleted at the next stop.
        delete m_stopped_sink;
        m_stopped_sink = m_sink;
        m_sink = nullptr;
    }
    m_feed = nullptr;
    m_pcm.close();
    m_started = false;
}

void SoundWorker::feed()
{
    // Fed here rather than pulled by the output: what it holds stays small,
    // and it gets more as soon as it has room.
    if (m_feed == nullptr)
        return;
    while (!m_pcm.atEnd()) {
        const qint64 room = m_sink->bytesFree();
        if (room <= 0)
            return;
        const QByteArray chunk = m_pcm.read(room);
        const qint64 taken = m_feed->write(chunk);
        if (taken < chunk.size())
            m_pcm.seek(m_pcm.pos() - (chunk.size() - std::max<qint64>(taken, 0)));
        if (taken <= 0)
            return;
    }
}

void SoundWorker::poll()
{
    if (m_sink == nullptr)
        return;
    feed();
    // An output stopped by itself has lost its device or server.
    const bool failed = m_sink->state() == QAudio::StoppedState;
    publish(failed);
}

void SoundWorker::publish(bool failed)
{
    SoundReport::State state;
    state.play = m_play;
    state.started = m_started;
    state.failed = failed;
    state.fed_all = m_pcm.isOpen() && m_pcm.atEnd();
    state.processed_us = m_sink != nullptr ? m_sink->processedUSecs() : 0;
    m_report->set(state);
}

SoundOutput::SoundOutput(QObject* parent)
    : QObject(parent), m_report(std::make_shared<SoundReport>()), m_worker(new SoundWorker(m_report))
{
    m_worker->moveToThread(sound_thread());
    connect(this, &SoundOutput::startRequested, m_worker, &SoundWorker::start, Qt::QueuedConnection);
    connect(this, &SoundOutput::stopRequested, m_worker, &SoundWorker::stop, Qt::QueuedConnection);
}

SoundOutput::~SoundOutput()
{
    stop();
    // Its output is let go on its own thread, after what is queued there.
    m_worker->deleteLater();
}

void SoundOutput::start(quint64 play, const QByteArray& pcm, int rate, int channels, int bits)
{
    m_report->wanted = play;
    emit startRequested(play, pcm, rate, channels, bits);
}

void SoundOutput::stop()
{
    m_report->wanted = 0;
    emit stopRequested();
}

#include "sound_output.moc"
