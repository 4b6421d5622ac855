// One Make without a window: the renderer's outcome and the diagnosis of
// what it refused, as the one result the dialog shows.
#include <signal.h>

#include <QtTest>
#include <optional>

#include "frontend_support.h"
#include "make_job.h"

namespace {

const QString REAL_RENDERER = QStringLiteral(KAVRO_BIN_DIR "/kavroavi2");

struct Run {
    explicit Run(const QString& renderer) : job(renderer)
    {
        QObject::connect(&job, &MakeJob::finished, [this](const MakeJob::Result& r) {
            ++results;
            result = r;
        });
    }
    // Starts and waits for the one result.
    MakeJob::Result make(const QString& title = QStringLiteral("AB"), QSize size = QSize(160, 120))
    {
        job.start(title, size);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000); }();
        return result.value_or(MakeJob::Result{});
    }
    MakeJob job;
    std::optional<MakeJob::Result> result;
    int results = 0;
};

}  // namespace

class MakeJobTest : public QObject {
    Q_OBJECT
private slots:
    void madeMovie()
    {
        ft::WorkingFolder work;
        Run run(REAL_RENDERER);
        const MakeJob::Result result = run.make();
        QCOMPARE(result.outcome, MakeJob::Outcome::made);
        QVERIFY(result.message.isEmpty());
        QVERIFY(QFileInfo(QStringLiteral("temp.avi")).size() > 0);
        QCOMPARE(run.results, 1);
    }

    // What the renderer said or how it ended, told in the result.
    void failed_data()
    {
        QTest::addColumn<QByteArray>("renderer");   // a stand-in's body; empty: the real one
        QTest::addColumn<QByteArray>("long_clip");  // what the folder's long clip holds; empty: none
        QTest::addColumn<QStringList>("told");
        QTest::addColumn<QStringList>("not_told");
        QTest::newRow("title refused") << QByteArray("echo 'Error:Mojisu is not correct'; exit 1") << QByteArray()
            << QStringList{"60", "Error:Mojisu is not correct"} << QStringList{};
        QTest::newRow("killed by a signal") << QByteArray("kill -SEGV $$") << QByteArray()
            << QStringList{"kavroavi2", "11", "SIGSEGV"} << QStringList{};
        QTest::newRow("a spoilt clip") << QByteArray() << QByteArray("no wave")
            << QStringList{"kavro6.wav", "Error:wave file cannot open"} << QStringList{"kavro5.wav"};
    }
    void failed()
    {
        QFETCH(QByteArray, renderer);
        QFETCH(QByteArray, long_clip);
        QFETCH(QStringList, told);
        QFETCH(QStringList, not_told);
        ft::WorkingFolder work;
        QTemporaryDir own;
        if (!renderer.isEmpty())
            ft::write_fake_renderer(own.path(), renderer);
        if (!long_clip.isEmpty())
            ft::write_all(QStringLiteral("kavro6.wav"), long_clip);
        Run run(renderer.isEmpty() ? REAL_RENDERER : own.filePath(QStringLiteral("kavroavi2")));
        const MakeJob::Result result = run.make();
        QCOMPARE(result.outcome, MakeJob::Outcome::failed);
        QCOMPARE(result.severity, MakeJob::Severity::error);
        for (const QString& words : told)
            QVERIFY2(result.message.contains(words), qPrintable(result.message));
        for (const QString& words : not_told)
            QVERIFY2(!result.message.contains(words), qPrintable(result.message));
        QCOMPARE(run.results, 1);
    }

    // Cancel ends the renderer and what it started at once, and the result
    // says so; nothing else follows.
    void cancel()
    {
        ft::WorkingFolder work;
        QTemporaryDir own;
        ft::write_fake_renderer(own.path(), "sleep 30 & echo $! > child.pid; wait");
        Run run(own.filePath(QStringLiteral("kavroavi2")));
        run.job.start(QStringLiteral("AB"), QSize(160, 120));
        QTRY_VERIFY(QFileInfo(QStringLiteral("child.pid")).size() > 0);
        const int child = ft::read_all(QStringLiteral("child.pid")).trimmed().toInt();
        QVERIFY(run.job.isRunning());
        run.job.cancel();
        QVERIFY(run.result.has_value());
        QCOMPARE(run.result->outcome, MakeJob::Outcome::cancelled);
        QTRY_VERIFY_WITH_TIMEOUT(!ft::running(child), 10000);
        QTest::qWait(100);
        QCOMPARE(run.results, 1);
        QVERIFY(!run.job.isRunning());
    }

    // Cancel while the clips are checked ends the converter the check
    // started, which would otherwise run to its deadline, and never waits for
    // the check: not even for one that cannot end yet, because the
    // converter's own child holds its output open.
    void cancelDuringDiagnosis_data()
    {
        QTest::addColumn<QByteArray>("converter");
        QTest::newRow("converter alone") << QByteArray("echo $$ > converter.pid\nexec sleep 30\n");
        QTest::newRow("converter with a child") << QByteArray("sleep 30 &\necho $! > child.pid\necho $$ > converter.pid\nwait\n");
    }
    void cancelDuringDiagnosis()
    {
        QFETCH(QByteArray, converter);
        ft::WorkingFolder work;
        QTemporaryDir own;
        ft::write_fake_renderer(own.path(), "echo 'Error:wave file cannot open'; exit 1");
        const QString program = own.filePath(QLatin1String(CLIP_PROGRAM));
        ft::write_all(program, "#!/bin/sh\n" + converter);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ft::write_all(QStringLiteral("kavro6.wav"), "no wave");  // another format: the converter is asked
        Run run(own.filePath(QStringLiteral("kavroavi2")));
        run.job.start(QStringLiteral("AB"), QSize(160, 120));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QStringLiteral("converter.pid")).size() > 0, 20000);
        const int pid = ft::read_all(QStringLiteral("converter.pid")).trimmed().toInt();
        const int child = ft::read_all(QStringLiteral("child.pid")).trimmed().toInt();
        auto end_child = qScopeGuard([child] {
            if (child > 0)
                kill(child, SIGKILL);
        });
        QVERIFY(run.job.isRunning() && !run.result.has_value());
        QElapsedTimer cancelling;
        cancelling.start();
        run.job.cancel();
        // Waiting for the check would take until the converter's deadline.
        QVERIFY(cancelling.elapsed() < CLIP_CONVERSION_SECONDS * 1000 / 2);
        QVERIFY(run.result.has_value());
        QCOMPARE(run.result->outcome, MakeJob::Outcome::cancelled);
        QTRY_VERIFY_WITH_TIMEOUT(!ft::running(pid), 10000);
        QTest::qWait(100);
        QCOMPARE(run.results, 1);
    }
};

QTEST_GUILESS_MAIN(MakeJobTest)
#include "make_job_test.moc"
