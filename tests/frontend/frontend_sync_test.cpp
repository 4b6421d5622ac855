// Sound against picture on one clock, for the first Play of a fresh
// process: the preview plays a real movie into the sound server while
// "parec" records what the server has played from its monitor source. The
// first sound's onset in that recording is compared with the moment the
// preview painted the frame the sound belongs to. Run it under a sound
// server (with-pulse.sh); av-sync.sh runs it for many fresh starts.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "frontend_support.h"
#include "movie_preview.h"
#include "renderer_process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int RATE = 11025;
constexpr int LOUD = 2000;  // the clip's first sample above this is its onset
// How far sound may lead or trail its picture before people notice.
constexpr double SOUND_EARLY_MS = 45;
constexpr double SOUND_LATE_MS = 125;

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Records mono 16-bit sound at RATE from the server's default monitor and
// finds when the first loud sample was played.
class Recorder {
public:
    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const char* argv[] = {"parec", "--device=@DEFAULT_MONITOR@", "--raw", "--format=s16le", "--rate=11025",
                              "--channels=1", "--latency-msec=2", nullptr};
        // A latency asked of the player must not coarsen the recording.
        std::vector<char*> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "PULSE_LATENCY_MSEC=", 19) != 0)
                env.push_back(*e);
        env.push_back(nullptr);
        const int rc = posix_spawnp(&m_pid, "parec", &actions, nullptr, const_cast<char**>(argv), env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            return false;
        }
        m_fd = fds[0];
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~Recorder()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    bool streaming() const { return m_samples.load() > RATE / 10; }
    bool heard() const { return m_heard.load(); }
    Clock::time_point onset() const { return m_onset; }

private:
    void run()
    {
        std::int16_t buffer[256];
        for (;;) {
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            const Clock::time_point now = Clock::now();
            if (got <= 0)
                return;
            const int n = static_cast<int>(got / 2);
            for (int i = 0; i < n && !m_heard.load(); ++i)
                if (std::abs(buffer[i]) > LOUD) {
                    // The last sample read has just been played; this one that much earlier.
                    m_onset = now - std::chrono::microseconds(static_cast<long long>(n - 1 - i) * 1000000 / RATE);
                    m_heard = true;
                }
            m_samples += n;
        }
    }
    pid_t m_pid = 0;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<long> m_samples{0};
    std::atomic<bool> m_heard{false};
    Clock::time_point m_onset;
};

// When each frame was first painted, and whether the sound output still
// drove the picture then (a lag is explained when it had been given up).
class PaintTimes : public QObject {
public:
    explicit PaintTimes(MoviePreview& preview) : m_preview(preview) { preview.installEventFilter(this); }
    QMap<int, Clock::time_point> first;
    QMap<int, bool> by_sound;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !first.contains(m_preview.currentFrame())) {
            first.insert(m_preview.currentFrame(), Clock::now());
            by_sound.insert(m_preview.currentFrame(), m_preview.hasSoundOutput());
        }
        return false;
    }

private:
    MoviePreview& m_preview;
};

}  // namespace

class SyncTest : public QObject {
    Q_OBJECT

private slots:
    // The first row is the process's first Play. In the second the output
    // starts late, as a sound server waking a suspended device does: the
    // picture must wait for it.
    void playIsInSync_data()
    {
        QTest::addColumn<int>("output_late_ms");
        QTest::newRow("first Play") << 0;
        QTest::newRow("output starts 600 ms late") << 600;
    }

    // An output that plays nothing for long (a suspended device) is given
    // up: the picture runs to its end on the wall clock meanwhile.
    void suspendedOutputIsGivenUp()
    {
        ft::WorkingFolder work;
        QCOMPARE(run_renderer_program(KAVRO_BIN_DIR, {"-o", "sync.avi", "-u", "AB", "-s", "160x120"}).exit_code, 0);
        MoviePreview preview(nullptr);
        QVERIFY(preview.openMovie(QStringLiteral("sync.avi")));
        QCOMPARE(QProcess::execute(QStringLiteral("pactl"), {"suspend-sink", "@DEFAULT_SINK@", "1"}), 0);
        auto resume = qScopeGuard([] { QProcess::execute(QStringLiteral("pactl"), {"suspend-sink", "@DEFAULT_SINK@", "0"}); });
        preview.play();
        // The movie lasts 6.4 s; the give-up takes 3 s more. The output stays
        // suspended far longer than both.
        QTRY_VERIFY_WITH_TIMEOUT(!preview.isPlaying(), 30000);
        QCOMPARE(preview.currentFrame(), preview.frameCount() - 1);
    }
    void playIsInSync()
    {
        QFETCH(int, output_late_ms);
        ft::WorkingFolder work;
        ft::provide_clips(work);
        QCOMPARE(run_renderer_program(KAVRO_BIN_DIR, {"-o", "sync.avi", "-u", "AB", "-s", "160x120"}).exit_code, 0);

        // Where the first loud sample lies in the movie, and the frame it belongs to.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen("sync.avi", "rb"), &std::fclose);
        AviMovieInfo info;
        std::vector<std::uint8_t> pcm;
        QVERIFY(file && read_avi_movie(file.get(), info) == 0 && read_avi_audio(file.get(), info, pcm) == 0);
        long loud = -1;
        for (std::size_t i = 0; i + 1 < pcm.size() && loud < 0; i += 2)
            if (std::abs(static_cast<std::int16_t>(pcm[i] | pcm[i + 1] << 8)) > LOUD)
                loud = static_cast<long>(i / 2);
        QVERIFY(loud > 0);
        const int samples_per_frame = static_cast<int>(info.samples_per_sec * (info.micro_sec_per_frame / 1000) / 1000);
        const int frame = static_cast<int>(loud / samples_per_frame);
        const double into_frame_ms = 1000.0 * (loud - frame * samples_per_frame) / RATE;

        Recorder recorder;
        QVERIFY2(recorder.start(), "parec could not be started");
        QTRY_VERIFY_WITH_TIMEOUT(recorder.streaming(), 5000);

        MoviePreview preview(nullptr);
        preview.resize(160, 120);
        preview.show();
        QVERIFY(preview.openMovie(QStringLiteral("sync.avi")));
        PaintTimes paints(preview);
        if (output_late_ms > 0) {
            QCOMPARE(QProcess::execute(QStringLiteral("pactl"), {"suspend-sink", "@DEFAULT_SINK@", "1"}), 0);
            QTimer::singleShot(output_late_ms, [] { QProcess::execute(QStringLiteral("pactl"), {"suspend-sink", "@DEFAULT_SINK@", "0"}); });
        }
        preview.play();
        QVERIFY(preview.hasSoundOutput());
        QTRY_VERIFY_WITH_TIMEOUT(recorder.heard() && paints.first.contains(frame), 10000);

        const double lag = ms_between(paints.first.value(frame), recorder.onset()) - into_frame_ms;
        std::printf("%s: sound after picture by %+.1f ms%s\n", QTest::currentDataTag(), lag,
                    paints.by_sound.value(frame) ? "" : " (the output had been given up: the wall clock drove the picture)");
        std::fflush(stdout);
        // Fails only where a viewer notices: sound well ahead of the picture,
        // or far behind it. Figures within are reported, not judged.
        QVERIFY2(lag >= -SOUND_EARLY_MS && lag <= SOUND_LATE_MS, qPrintable(QString::number(lag)));

        // At the end the sound output is let go.
        QTRY_VERIFY_WITH_TIMEOUT(!preview.isPlaying(), 15000);
        QVERIFY(!preview.hasSoundOutput());
        QCOMPARE(preview.currentFrame(), preview.frameCount() - 1);
    }
};

QTEST_MAIN(SyncTest)
#include "frontend_sync_test.moc"
