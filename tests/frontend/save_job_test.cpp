// One Save without a window: the movie shown copied or converted into a file
// that replaces its target whole or not at all, off the caller's thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <optional>

#include "contract.h"
#include "file_copy.h"
#include "frontend_support.h"
#include "save_job.h"

namespace {

// KAVRO_BIN_DIR has to be a string literal macro: the compiler joins it to "/kavroenc" by
// adjacency, and a runtime string would not build here.
const QString REAL_ENCODER = QStringLiteral(KAVRO_BIN_DIR "/kavroenc");
const QByteArray OLD_MOVIE = "old movie";

// Holds one job and what its signals told. The result is not reset, so each Save needs a fresh
// Saving: a second start() on the same one would trip over the old result.
struct Saving {
    Saving()
    {
        // Results are counted as well as stored: a second finished would only overwrite the
        // optional, and the tests that compare the count with 1 would otherwise miss it.
        QObject::connect(&job, &SaveJob::finished, [this](const SaveJob::Result& r) {
            ++results;
            result = r;
        });
        QObject::connect(&job, &SaveJob::progress, [this](int done, int total) { steps.append({done, total}); });
    }
    // Starts and waits for the one result.
    SaveJob::Result save(const QString& movie, const QString& target, const OutputFormat& format,
                         const QString& encoder = REAL_ENCODER)
    {
        start(movie, target, format, encoder);
        // QTRY_VERIFY runs the event loop while it waits and leaves its function with a bare
        // return on failure, which save() cannot do as it returns a value. The lambda takes that
        // return, and after a timeout the caller gets a default Result.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000); }();
        return result.value_or(SaveJob::Result{});
    }
    void start(const QString& movie, const QString& target, const OutputFormat& format, const QString& encoder,
               bool transparent = false)
    {
        const int fd = open(QFile::encodeName(movie).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        job.start(fd, target, format, encoder, transparent);
        close(fd);  // the job reads a description of its own
        // Even a Save that fails at once must report later from the event loop, not from inside
        // start(), so a caller can finish its own setup first.
        QVERIFY(!result.has_value());
    }
    SaveJob job;
    std::optional<SaveJob::Result> result;
    int results = 0;
    QList<QPair<int, int>> steps;
};

// Hidden and System entries are listed too, so a leftover dot file, socket or dangling link shows
// up. Sorting by name lets the result be compared with a fixed list.
QStringList names_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Only standard output is returned. If ffprobe is absent or cannot read the file the string is
// empty, which frames_of turns into 0 and codecs_of into an empty list, so a comparison fails
// instead of hanging.
QString probe(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), QStringList{QStringLiteral("-v"), QStringLiteral("error")} + args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Decoded video frames, and the streams' codecs joined by commas.
int frames_of(const QString& movie)
{
    // With -count_frames ffprobe decodes the whole stream, so this is the number of frames that
    // really come out, not the one a header claims.
    return probe({QStringLiteral("-select_streams"), QStringLiteral("v"), QStringLiteral("-count_frames"),
                  QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"),
                  QStringLiteral("csv=p=0"), movie})
        .toInt();
}
QString codecs_of(const QString& movie)
{
    // ffprobe prints one codec a line in stream order, so "h264" and "aac" on two lines become
    // "h264,aac". The expected strings depend on that order.
    return probe({QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"), QStringLiteral("-of"),
                  QStringLiteral("csv=p=0"), movie})
        .split(QLatin1Char('\n'))
        .join(QLatin1Char(','));
}

// The mask keeps the set-ID and sticky bits beside the permissions. The -1 for a path that cannot
// be read equals no real mode.
int mode_of(const QString& path)
{
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

void write_script(const QString& path, const QByteArray& body)
{
    // The interpreter line must come first for the system to run the file, and the owner's execute
    // bit is set afterwards because a newly written file lacks it.
    ft::write_all(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

// Lets QFETCH carry the pointer in a test column. It must stand at global scope, outside the
// unnamed namespace above.
Q_DECLARE_METATYPE(const OutputFormat*)

class SaveJobTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_made;  // one real movie for every case
    QString m_movie;
    int m_frames = 0;

private slots:
    // Qt Test calls this before the other slots and skips them if it fails, so they can rely on
    // m_movie and m_frames. The movie is moved into m_made, which lives as long as the test
    // object, while the working folder is local.
    void initTestCase()
    {
        ft::WorkingFolder work;
        const RendererRun run =
            run_renderer_program(KAVRO_BIN_DIR, {"-o", "temp.avi", "-u", "ABCDEFGH", "-s", "320x240"});
        QCOMPARE(run.exit_code, 0);
        m_movie = m_made.filePath(QStringLiteral("temp.avi"));
        QVERIFY(QFile::rename(work.file(QStringLiteral("temp.avi")), m_movie));
        m_frames = frames_of(m_movie);
        // This also stops a failed probe: a count of 0 taken as the reference would let a broken
        // conversion compare equal.
        QVERIFY(m_frames > LEAD_FRAMES + HOLD_FRAMES + TAIL_FRAMES);
    }

    // The movie as made: its bytes, its holes, an existing target's mode.
    void aviKeepsBytesHolesAndMode()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("temp.avi")), to = dir.filePath(QStringLiteral("saved.avi"));
        const int fd = open(QFile::encodeName(from).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        // The source is no real AVI, just 4096 bytes of 'h' and then a hole up to 32 MiB, so the
        // Save has to pass the bytes on without needing to understand them.
        const QByteArray head(4096, 'h');
        QCOMPARE(pwrite(fd, head.constData(), head.size(), 0), ssize_t(head.size()));
        QCOMPARE(ftruncate(fd, 32 << 20), 0);
        close(fd);
        ft::write_all(to, OLD_MOVIE);
        QVERIFY(chmod(QFile::encodeName(to).constData(), 0640) == 0);

        Saving saving;
        const SaveJob::Result r = saving.save(from, to, *output_format_named("avi"));
        QCOMPARE(r.outcome, SaveJob::Outcome::saved);
        QCOMPARE(saving.results, 1);
        QCOMPARE(ft::read_all(to), ft::read_all(from));
        QCOMPARE(mode_of(to), 0640);
        struct stat copy {};
        QCOMPARE(stat(QFile::encodeName(to).constData(), &copy), 0);
        // st_blocks counts units of 512 bytes. The 4096 bytes of data need about 8 of them and the
        // limit is 2048, while a copy with the hole written out would take 65536.
        QVERIFY2(copy.st_blocks * 512 < (1 << 20), qPrintable(QString::number(copy.st_blocks)));
        QCOMPARE(names_in(dir.path()), (QStringList{"saved.avi", "temp.avi"}));
    }

    // The movie converted: the streams of its format, every frame, the
    // progress told frame by frame, an existing target's mode kept.
    void encoded_data()
    {
        QTest::addColumn<QString>("format_name");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("codecs");
        QTest::newRow("mp4") << QStringLiteral("mp4") << "saved.mp4" << "h264,aac";
        QTest::newRow("webm") << QStringLiteral("webm") << "saved.webm" << "vp9,opus";
        QTest::newRow("mov") << QStringLiteral("mov") << "saved.mov" << "qtrle,pcm_s16le";
        QTest::newRow("gif") << QStringLiteral("gif") << "saved.gif" << "gif";
    }
    void encoded()
    {
        QFETCH(QString, format_name);
        const OutputFormat& format = *output_format_named(qPrintable(format_name));
        QFETCH(QString, name);
        QFETCH(QString, codecs);
        QTemporaryDir dir;
        const QString to = dir.filePath(name);
        ft::write_all(to, OLD_MOVIE);
        // 0600 differs from the 0644 a new file gets under the common umask 022, so a target made
        // anew without taking over the old mode is noticed.
        QVERIFY(chmod(QFile::encodeName(to).constData(), 0600) == 0);
        Saving saving;
        const SaveJob::Result r = saving.save(m_movie, to, format);
        QVERIFY2(r.outcome == SaveJob::Outcome::saved, qPrintable(r.message));
        QCOMPARE(saving.results, 1);
        QCOMPARE(codecs_of(to), codecs);
        QCOMPARE(frames_of(to), m_frames);
        QCOMPARE(mode_of(to), 0600);
        QVERIFY(!saving.steps.isEmpty());
        // The last step must be the full count on both sides, and the total has to agree with the
        // frames ffprobe found in the source.
        QCOMPARE(saving.steps.last(), qMakePair(m_frames, m_frames));
        QCOMPARE(names_in(dir.path()), QStringList{name});
    }

    // Every format but the AVI goes through the encoder, told to leave the
    // background transparent only for a transparent movie in a format that
    // carries it. A made-up format with alpha shows the option whatever the
    // table holds.
    void encoderArguments_data()
    {
        // Static because the row keeps only the address, which encoderArguments() reads after this
        // function has returned.
        static constexpr OutputFormat WITH_ALPHA{"webm", "webm", "WebM", true, true, true};
        QTest::addColumn<const OutputFormat*>("format");
        QTest::addColumn<bool>("transparent");
        // The loop variable must stay a reference: &f then points into the table itself, where a
        // copy's address would dangle once the loop moves on.
        for (const OutputFormat& f : OUTPUT_FORMATS)
            if (converted_from_a_movie(f))
                for (const bool transparent : {false, true})
                    QTest::addRow("%s%s", f.name, transparent ? ", transparent" : "") << &f << transparent;
        QTest::newRow("with alpha") << &WITH_ALPHA << false;
        QTest::newRow("with alpha, transparent") << &WITH_ALPHA << true;
    }
    void encoderArguments()
    {
        QFETCH(const OutputFormat*, format);
        QFETCH(bool, transparent);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("enc"));
        write_script(program, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"; exit 3\n");
        Saving saving;
        saving.start(m_movie, dir.filePath(QStringLiteral("saved")), *format, program, transparent);
        QTRY_VERIFY_WITH_TIMEOUT(saving.result.has_value(), 60000);
        QStringList expected{ENCODER_FROM_AVI, format->name};
        // Both conditions count: a transparent movie in a format without alpha, or an opaque one
        // in a format with it, must give just the first two arguments.
        if (transparent && format->alpha)
            expected << ENCODER_TRANSPARENT;
        QCOMPARE(QString::fromUtf8(ft::read_all(program + ".args")).split('\n', Qt::SkipEmptyParts), expected);
    }

    // Cancel while the encoder runs: it and what it started end at once, the
    // target is as it was, nothing is left beside it.
    void cancelMidEncode()
    {
        QTemporaryDir dir;
        const QString encoder = dir.filePath(QStringLiteral("enc"));
        const QString pid_file = dir.filePath(QStringLiteral("child.pid"));
        // The order matters: the child's pid is on disk before the progress line goes out, so once
        // a step has arrived the pid file can be read. The sleep of 60 s outlasts the waits below
        // (20, 20 and 5 s), so a child gone by then did not end by itself.
        write_script(encoder, "printf 'half a movie'\n"
                              "sleep 60 & echo $! > '" + QFile::encodeName(pid_file) + "'\n"
                              "echo '1 40' >&2\n"
                              "wait\n");
        const QString to = dir.filePath(QStringLiteral("saved.mp4"));
        ft::write_all(to, OLD_MOVIE);
        Saving saving;
        saving.start(m_movie, to, *output_format_named("mp4"), encoder);
        QTRY_VERIFY_WITH_TIMEOUT(!saving.steps.isEmpty(), 20000);
        QCOMPARE(saving.steps.first(), qMakePair(1, 40));
        QVERIFY(saving.job.isRunning());
        const int child = ft::read_all(pid_file).trimmed().toInt();
        QVERIFY(ft::running(child));
        saving.job.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(saving.result.has_value(), 20000);
        QCOMPARE(saving.result->outcome, SaveJob::Outcome::cancelled);
        QCOMPARE(saving.results, 1);
        // Polled apart from the result, since the child may take a moment longer to vanish than
        // the job takes to report.
        QTRY_VERIFY_WITH_TIMEOUT(!ft::running(child), 5000);
        QCOMPARE(ft::read_all(to), OLD_MOVIE);
        QCOMPARE(names_in(dir.path()), (QStringList{"child.pid", "enc", "saved.mp4"}));
    }

    // A full disk is named as such whichever format fills it.
    void fullDisk_data()
    {
        QTest::addColumn<QString>("format_name");
        for (const OutputFormat& f : OUTPUT_FORMATS)
            if (made_from_a_movie(f))
                QTest::newRow(f.name) << QString::fromLatin1(f.name);
    }
    void fullDisk()
    {
        QFETCH(QString, format_name);
        const OutputFormat& format = *output_format_named(qPrintable(format_name));
        QTemporaryDir disk;
        if (geteuid() != 0 ||
            QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=16k", "tmpfs", disk.path()}) != 0)
            QSKIP("a small disk of our own needs root");
        // Declared after the folder, so it runs first on every way out: the disk is unmounted
        // before QTemporaryDir removes the mount point. The Saving below is destroyed earlier
        // still.
        auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {disk.path()}); });
        // Full before the Save: a GIF of a short title fits in the little room left otherwise.
        {
            QFile filler(disk.filePath(QStringLiteral("filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            // The flush pushes each block out of QFile's buffer, so a full disk is seen at once.
            // At most four blocks of 4096 bytes fit in 16k, and the loop ends at the first that
            // does not.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        Saving saving;
        const SaveJob::Result r = saving.save(m_movie, disk.filePath(QStringLiteral("saved.") + format.suffix), format);
        QCOMPARE(r.outcome, SaveJob::Outcome::failed);
        QCOMPARE(r.message, write_failure_reason(ENOSPC));
        QCOMPARE(names_in(disk.path()), QStringList{QStringLiteral("filler")});
    }

    // Each failure named, the target as it was, nothing left beside it.
    void failures_data()
    {
        QTest::addColumn<QString>("format_name");
        QTest::addColumn<QByteArray>("encoder");  // a script's body; empty: none there
        QTest::addColumn<bool>("in_a_file");      // the target's folder is a file
        QTest::addColumn<QString>("says");
        QTest::newRow("no encoder") << QStringLiteral("mp4") << QByteArray() << false << "kavroenc";
        QTest::newRow("encoder fails") << QStringLiteral("webm") << QByteArray("printf junk; exit 3\n") << false
                                       << "WebM";
        QTest::newRow("encoder cannot open") << QStringLiteral("mp4") << QByteArray("exit 2\n") << false << "MP4";
        // The shell kills itself, so the encoder ends by a signal and not with an exit code, which
        // is a case of its own beside the exits around it.
        QTest::newRow("encoder killed") << QStringLiteral("mp4") << QByteArray("printf junk; kill -9 $$\n") << false
                                        << "kavroenc";
        QTest::newRow("odd exit") << QStringLiteral("mp4") << QByteArray("exit 9\n") << false << "9";
        // Exit 0 is not enough: every frame must have been told done.
        QTest::newRow("success without the frames") << QStringLiteral("mp4") << QByteArray("exit 0\n") << false << "MP4";
        // Here the encoder reports 3 of 9 frames, writes a byte and exits 0. The Save must still
        // fail, as 3 is short of 9.
        QTest::newRow("success short of the end") << QStringLiteral("webm")
                                                  << QByteArray("printf '3 9\\n' >&2; printf x; exit 0\n") << false
                                                  << "WebM";
        QTest::newRow("folder is a file, avi") << QStringLiteral("avi") << QByteArray() << true << "";
        QTest::newRow("folder is a file, mp4") << QStringLiteral("mp4") << QByteArray("exit 0\n") << true << "";
    }
    void failures()
    {
        QFETCH(QString, format_name);
        const OutputFormat& format = *output_format_named(qPrintable(format_name));
        QFETCH(QByteArray, encoder);
        QFETCH(bool, in_a_file);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("enc"));
        if (!encoder.isEmpty())
            write_script(program, encoder);
        // "old" is a regular file in both cases: either the target itself, which must survive, or
        // the supposed folder of the target, where nothing can be created.
        const QString to = in_a_file ? dir.filePath(QStringLiteral("old/saved.mp4")) : dir.filePath(QStringLiteral("old"));
        ft::write_all(dir.filePath(QStringLiteral("old")), OLD_MOVIE);
        // Taken once the script and the old movie are in place, so the comparison at the end shows
        // only what the Save itself added or removed.
        const QStringList before = names_in(dir.path());
        Saving saving;
        const SaveJob::Result r = saving.save(m_movie, to, format, program);
        QCOMPARE(r.outcome, SaveJob::Outcome::failed);
        QCOMPARE(saving.results, 1);
        QVERIFY(!r.message.isEmpty());
        // An empty expected text is contained in any message, so for those rows the check above,
        // that there is a message, is the one that counts.
        QVERIFY2(r.message.contains(says), qPrintable(r.message));
        QCOMPARE(ft::read_all(dir.filePath(QStringLiteral("old"))), OLD_MOVIE);
        QCOMPARE(names_in(dir.path()), before);
    }
};

// Gives the tests a QCoreApplication and so the event loop their waits depend on, without needing
// a display.
QTEST_GUILESS_MAIN(SaveJobTest)
#include "save_job_test.moc"
