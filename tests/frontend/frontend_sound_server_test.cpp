// The dialog against a sound server that stalls (stopped with SIGSTOP, as a
// hung server or a suspended machine leaves it) or dies while the preview
// plays: the window keeps answering, the picture plays on, and Play, Stop
// and Close work afterwards. Run it under a private server (with-pulse.sh,
// which names its process in KAVRO_PULSE_PID).
#include <signal.h>
#include <unistd.h>

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QtTest>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <thread>

#include "frontend_support.h"
#include "movie_preview.h"
#include "title_dialog.h"

namespace {

pid_t server_pid() { return static_cast<pid_t>(qEnvironmentVariableIntValue("KAVRO_PULSE_PID")); }

// Ends the process with a failure when the window's thread has not come
// back within the time given: a frozen window must fail the test, not hang it.
class Watchdog {
public:
    explicit Watchdog(int seconds, const char* what)
        : m_thread([this, seconds, what] {
              for (int i = 0; i < seconds * 10 && !m_done; ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              if (!m_done) {
                  std::fprintf(stderr, "FAIL: %s: no answer within %d s\n", what, seconds);
                  kill(server_pid(), SIGCONT);
                  _exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

struct Window {
    QLineEdit* field(const char* name) { return dialog.findChild<QLineEdit*>(QLatin1String(name)); }
    QPushButton* button(const char* name) { return dialog.findChild<QPushButton*>(QLatin1String(name)); }
    MoviePreview* preview() { return dialog.findChild<MoviePreview*>(QStringLiteral("preview")); }
    // A click that must come back at once, whatever the sound server does.
    void click(const char* name)
    {
        Watchdog watchdog(5, name);
        QTest::mouseClick(button(name), Qt::LeftButton);
    }
    // A small movie of title made and shown; false when it was not.
    bool make(const QString& title)
    {
        field("title")->setText(title);
        field("width")->setText(QStringLiteral("160"));
        field("height")->setText(QStringLiteral("120"));
        click("make");
        return QTest::qWaitFor([this] { return !dialog.isMaking(); }, 60000);
    }
    TitleDialog dialog;
};

// The window answers: a timer fires and typed text reaches the title field.
void window_answers(Window& w, const QString& typed)
{
    Watchdog watchdog(10, "the window's events");
    bool fired = false;
    QTimer::singleShot(50, &w.dialog, [&fired] { fired = true; });
    QTRY_VERIFY_WITH_TIMEOUT(fired, 5000);
    const QString before = w.field("title")->text();
    QTest::keyClicks(w.field("title"), typed);
    QCOMPARE(w.field("title")->text(), before + typed);
}

}  // namespace

class SoundServerTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_xdg;

private slots:
    void initTestCase()
    {
        QVERIFY2(server_pid() > 0 && kill(server_pid(), 0) == 0, "no sound server named in KAVRO_PULSE_PID");
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            qputenv(xdg, QFile::encodeName(m_xdg.filePath(QLatin1String(xdg))));
    }
    void init() { QSettings().clear(); }

    // The server dies in the last row: they run in this order.
    void serverStallsOrDies_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("stopped before Play, resumed after the movie") << false;
        QTest::newRow("killed while playing") << true;
    }
    void serverStallsOrDies()
    {
        QFETCH(bool, killed);
        ft::WorkingFolder work;
        Window w;
        w.dialog.show();
        QVERIFY(w.make(QStringLiteral("AB")));
        MoviePreview* preview = w.preview();
        QVERIFY(preview->isOpen());
        const auto resume = qScopeGuard([] { kill(server_pid(), SIGCONT); });

        if (killed) {
            w.click("play");
            QVERIFY(preview->hasSoundOutput());
            // The sound runs (the picture follows it) when the server dies.
            QTRY_VERIFY_WITH_TIMEOUT(preview->currentFrame() >= 2, 10000);
            QVERIFY(preview->hasSoundOutput());
            QCOMPARE(kill(server_pid(), SIGKILL), 0);
        } else {
            QCOMPARE(kill(server_pid(), SIGSTOP), 0);
            w.click("play");
        }
        QVERIFY(preview->isPlaying());
        window_answers(w, QStringLiteral("CD"));
        // The picture plays to its end without the output (given up).
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isPlaying(), 20000);
        QVERIFY(!preview->hasSoundOutput());
        kill(server_pid(), SIGCONT);

        // Play and Stop work afterwards, and the picture moves.
        w.click("play");
        QVERIFY(preview->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(preview->currentFrame() >= 2, 10000);
        w.click("play");
        QVERIFY(!preview->isPlaying());
        window_answers(w, QStringLiteral("E"));
        w.dialog.close();
        QVERIFY(!w.dialog.isVisible());
    }

    // The server killed while playing and started again while the window
    // stays open (after the sound system's own reconnection gave up): the
    // next Play has sound again, as a new window would.
    void serverRestarted()
    {
        ft::WorkingFolder work;
        Window w;
        w.dialog.show();
        QVERIFY(w.make(QStringLiteral("AB")));
        MoviePreview* preview = w.preview();
        w.click("play");
        QTRY_VERIFY_WITH_TIMEOUT(preview->currentFrame() >= 2, 10000);
        QVERIFY(preview->hasSoundOutput());
        QCOMPARE(kill(server_pid(), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isPlaying(), 20000);
        // A Play while there is no server: silent, the picture plays.
        w.click("play");
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isPlaying(), 20000);

        // The same server again, where clients look for it; ended with the test.
        QProcess server;
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("pulseaudio"),
                     {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm", "-L",
                      "module-native-protocol-unix", "-L", "module-null-sink sink_name=kavro_null"});
        QVERIFY(server.waitForStarted());
        const auto stop = qScopeGuard([&] {
            server.kill();
            server.waitForFinished();
        });
        const auto answers = [] {
            QProcess info;
            info.setStandardOutputFile(QProcess::nullDevice());
            info.setStandardErrorFile(QProcess::nullDevice());
            info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            return info.waitForFinished() && info.exitCode() == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(answers(), 20000);

        // The next Play has sound, on the server's own output: recorded
        // from its monitor (live once it has written silence), it is heard.
        QTemporaryDir recordings;
        const QString recorded = recordings.filePath(QStringLiteral("monitor.raw"));
        QProcess recorder;
        recorder.setStandardOutputFile(recorded);
        recorder.start(QStringLiteral("parec"), {"-d", "kavro_null.monitor", "--raw", "--format=s16le", "--channels=1",
                                                 "--rate=11025", "--latency-msec=20"});
        QVERIFY(recorder.waitForStarted());
        const auto stop_recorder = qScopeGuard([&] {
            recorder.kill();
            recorder.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recorded).size() > 0, 20000);
        w.click("play");
        QTRY_VERIFY_WITH_TIMEOUT(preview->currentFrame() >= 3 || !preview->isPlaying(), 10000);
        QVERIFY2(preview->hasSoundOutput(), "the first Play after the restart was silent");
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isPlaying(), 20000);
        recorder.terminate();
        QVERIFY(recorder.waitForFinished());
        QFile recording(recorded);
        QVERIFY(recording.open(QIODevice::ReadOnly));
        const QByteArray pcm = recording.readAll();
        int loudest = 0;
        for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
            loudest = std::max(loudest, std::abs(static_cast<int>(qFromLittleEndian<qint16>(pcm.constData() + i))));
        std::printf("recorded %lld bytes from the monitor, loudest sample %d\n", static_cast<long long>(pcm.size()), loudest);
        QVERIFY2(loudest > 1000, "nothing was heard on the server's output");
        w.dialog.close();
    }

    // Closed while the server is stopped and the sound thread waits on it:
    // the program must still end (the server stays stopped to the end; the
    // script that runs this reports how long the end took).
    void closeWhileServerStalls()
    {
        ft::WorkingFolder work;
        Window w;
        w.dialog.show();
        QVERIFY(w.make(QStringLiteral("A")));
        QCOMPARE(kill(server_pid(), SIGSTOP), 0);
        w.click("play");
        QTest::qWait(500);
        window_answers(w, QStringLiteral("B"));
        w.click("close");
        QTRY_VERIFY_WITH_TIMEOUT(!w.dialog.isVisible(), 5000);
        std::printf("closed at %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
    }
};

QTEST_MAIN(SoundServerTest)
#include "frontend_sound_server_test.moc"
