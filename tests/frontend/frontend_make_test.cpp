// Make in the dialog: the renderer found and given its arguments, its
// failures told, the title shown, and a window that never waits for it.
#include <QFrame>
#include <QtTest>

#include "contract.h"
#include "dialog_text.h"
#include "frontend_support.h"
#include "movie_preview.h"
#include "provision.h"
#include "file_copy.h"
#include "ui_fonts.h"
#include "renderer_process.h"
#include "title_app.h"
#include "texts.h"
#include "title_dialog.h"
#include "working_folder.h"
#include "up_down.h"

using ft::Dialog;
using ft::ModalAnswerer;
using ft::WorkingFolder;
using ft::recorded_args;
using ft::renders;
using ft::white_pixels;
using ft::RECORD_ARGS;

namespace {

// Presses Make in the title dialog and checks what reaches the renderer, what the user is told and
// what the preview and buttons show afterwards. Each test takes its rows from the _data function
// of the same name. Most run a shell script in the renderer's place, written before Make is
// pressed; two use the real program from KAVRO_BIN_DIR. Scripts leave their traces as files that
// the tests read by relative name, so a WorkingFolder is set up first in each test. A
// ModalAnswerer collects the messages, and an empty list means that nothing was reported.
const QByteArray INITIAL_TITLE_UTF8 = QStringLiteral("カヴロの敵はカヴロ").toUtf8();

}  // namespace

// Qt Test runs the private slots and calls each _data slot before its test. The inherited m_movie
// goes through renders() into the script of a renderer that succeeds.
class FrontendMakeTest : public ft::DialogTestCase {
    Q_OBJECT

private slots:
    // The renderer gets exactly these argument bytes, the title as one argument.
    void arguments_data()
    {
        // A null title or width means that arguments() leaves that field as the dialog set it; the
        // last two columns are what the renderer must then receive.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QByteArray>("title_bytes");
        QTest::addColumn<QByteArray>("size");
        // Nothing is typed in this row, so it also pins the dialog's own starting title and size.
        QTest::newRow("initial title at 640 x 480") << QString() << QString() << INITIAL_TITLE_UTF8 << QByteArray("640x480");
        // The space, backslash and quote stay inside the one argument.
        QTest::newRow("spaces, backslash and quotes") << "ソ 表\\\"x" << "320" << QByteArray("ソ 表\\\"x")
                                                      << QByteArray("320x240");
        // Characters Shift_JIS cannot hold go through as UTF-8.
        QTest::newRow("beyond Shift_JIS") << "Ça va ☺ 한글" << "160" << QByteArray("Ça va ☺ 한글") << QByteArray("160x120");
        // The title looks like the renderer's own size option. It must still arrive whole as the
        // value after -u, with the real -s 160x120 following it.
        QTest::newRow("leading dash") << "-s 1x1" << "160" << QByteArray("-s 1x1") << QByteArray("160x120");
    }
    void arguments()
    {
        QFETCH(QString, title);
        QFETCH(QString, width);
        QFETCH(QByteArray, title_bytes);
        QFETCH(QByteArray, size);
        WorkingFolder work;
        ft::write_fake_renderer(work.path(), RECORD_ARGS);
        Dialog d(work.path());
        ModalAnswerer answers;
        // The test is for null, not empty, so a row could still type an empty title on purpose.
        if (!title.isNull())
            d.type("title", title);
        if (!width.isNull())
            d.type("width", width);
        d.make();
        // The whole list is compared in order, so a title split at its space, a lost backslash or
        // one extra argument fails the row.
        QCOMPARE(recorded_args(), (QList<QByteArray>{"-o", "temp.avi", "-u", title_bytes, "-s", size}));
        QCOMPARE(answers.messages, QStringList());
    }

    // Where the renderer is looked for: the program's folder, then PATH.
    void rendererSearch_data()
    {
        QTest::addColumn<bool>("in_own_folder");
        QTest::addColumn<bool>("on_path");
        // The word the script that ran wrote into the file "ran"; empty when no renderer should be
        // found.
        QTest::addColumn<QString>("ran");
        QTest::newRow("own folder first") << true << true << "own";
        QTest::newRow("then PATH") << false << true << "path";
        QTest::newRow("nowhere") << false << false << "";
    }
    void rendererSearch()
    {
        QFETCH(bool, in_own_folder);
        QFETCH(bool, on_path);
        QFETCH(QString, ran);
        WorkingFolder work;
        // Two separate folders, so that the word in "ran" tells which of the two scripts was
        // started.
        QTemporaryDir own, path_dir;
        if (in_own_folder)
            ft::write_fake_renderer(own.path(), "echo own > ran; " + renders(m_movie));
        if (on_path)
            ft::write_fake_renderer(path_dir.path(), "echo path > ran; " + renders(m_movie));
        const QByteArray saved_path = qgetenv("PATH");
        // PATH is replaced, not extended, so a kavroavi2 installed elsewhere on the machine cannot
        // turn the "nowhere" row into a success.
        qputenv("PATH", path_dir.path().toLocal8Bit());
        Dialog d(own.path());
        ModalAnswerer answers;
        d.make();
        // PATH belongs to the whole test process. It is put back before the checks because a
        // failing QCOMPARE returns at once and would leave the changed value to later tests.
        qputenv("PATH", saved_path);
        QCOMPARE(QString::fromLatin1(ft::read_all(QStringLiteral("ran")).trimmed()), ran);
        // A renderer that ran well says nothing; one that is found nowhere gives exactly one
        // message.
        QCOMPARE(answers.messages.size(), ran.isEmpty() ? 1 : 0);
        if (ran.isEmpty())
            QVERIFY(answers.messages.first().contains(QStringLiteral("kavroavi2 を起動できませんでした")));
        QCOMPARE(d.button("play")->isEnabled(), !ran.isEmpty());
    }

    // A renderer that fails or cannot be started: what to do, with its own
    // line as the detail. The movie on show stays, and Play and Save act on it.
    void failedMake_data()
    {
        QTest::addColumn<bool>("made_before");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QStringList>("told");  // each is in the message
        // Builds a script that prints the line and exits with 1, for example echo 'Error:out of
        // memory'; exit 1. The line stands in single quotes, so it must not contain one itself.
        const auto fails = [](const char* line) { return "echo '" + QByteArray(line) + "'; exit 1"; };
        // The rows are built before failedMake() sets up its working folder, so they carry this
        // mark and the test puts the real path in its place.
        const QString folder = QStringLiteral("<folder>");
        QTest::newRow("font, first Make") << false << fails("Error:FontFile or Fontlibrary not found")
            << QStringList{"msmincho.ttc", folder, "fonts-ipafont-mincho", "詳細: Error:FontFile or Fontlibrary not found"};
        QTest::newRow("clips after a good Make") << true << fails("Error:wave file cannot open")
            << QStringList{"kavro5.wav", "kavro6.wav", folder, "元に戻して", "詳細: Error:wave file cannot open"};
        QTest::newRow("title") << true << fails("Error:Mojisu is not correct")
            << QStringList{"60 文字", "詳細: Error:Mojisu is not correct"};
        QTest::newRow("output cannot open") << true << fails("Error:output file cannot open")
            << QStringList{"temp.avi", folder, "書き込めるフォルダ", "詳細: Error:output file cannot open"};
        QTest::newRow("output cannot write") << false << fails("Error:output file cannot write")
            << QStringList{"temp.avi", "ディスク", "詳細: Error:output file cannot write"};
        QTest::newRow("frame size") << true << fails("Error:frame size is not correct")
            << QStringList{"160", "640", "詳細: Error:frame size is not correct"};
        QTest::newRow("out of memory") << true << fails("Error:out of memory")
            << QStringList{"メモリが足りません", "詳細: Error:out of memory"};
        QTest::newRow("a line we do not know") << true << fails("Segmentation fault")
            << QStringList{"動画を作れませんでした。", "詳細: Segmentation fault"};
        QTest::newRow("exits 1 without a word") << true << QByteArray("exit 1") << QStringList{"動画を作れませんでした。"};
        // The shell kills itself, so the process ends by a signal and has no exit code of its own;
        // the message must name the signal.
        QTest::newRow("killed without a word") << true << QByteArray("kill -9 $$") << QStringList{"シグナル 9（SIGKILL）"};
        // Empty bytes mean that no second script is written, so the renderer is gone by the second
        // Make.
        QTest::newRow("missing after a good Make") << true << QByteArray() << QStringList{"kavroavi2 を起動できませんでした"};
    }
    void failedMake()
    {
        QFETCH(bool, made_before);
        QFETCH(QByteArray, second);
        QFETCH(QStringList, told);
        WorkingFolder work;
        QTemporaryDir own;
        Dialog d(own.path());
        ModalAnswerer answers;
        const QByteArray saved_path = qgetenv("PATH");
        // Only the test's own folder is on PATH, so once the script there is removed the search
        // finds nothing.
        qputenv("PATH", own.path().toLocal8Bit());
        if (made_before) {
            ft::write_fake_renderer(own.path(), renders(m_movie));
            d.make();
            QVERIFY(d.preview()->isOpen());
        }
        // Takes away the script of the good Make. Without this the "missing" row would run it
        // again and succeed. In rows without an earlier Make there is no file, and the result is
        // ignored.
        QFile::remove(own.filePath(QStringLiteral("kavroavi2")));
        if (!second.isEmpty())
            ft::write_fake_renderer(own.path(), second);
        d.make();
        qputenv("PATH", saved_path);
        // One message in all, so a good first Make must also have been silent.
        QCOMPARE(answers.messages.size(), 1);
        for (QString part : told) {
            part.replace(QStringLiteral("<folder>"), QDir::currentPath());
            QVERIFY2(answers.messages.first().contains(part), qPrintable(answers.messages.first() + " lacks " + part));
        }
        // After a failed first Make there is no movie and both buttons are off; after a failed
        // later one the earlier movie is still open and both stay on.
        QCOMPARE(d.preview()->isOpen(), made_before);
        QCOMPARE(d.preview()->isVisible(), made_before);
        QCOMPARE(d.button("play")->isEnabled(), made_before);
        QCOMPARE(d.button("save")->isEnabled(), made_before);
        if (made_before)
            QVERIFY(white_pixels(d.preview()->frameImage()) > 0);  // the earlier title, as a still
    }

    // The real renderer refuses a clip: the message names the clip at fault
    // and only that one, whatever format the good one is in.
    void realRendererFailure_data()
    {
        QTest::addColumn<QString>("short_clip");  // what kavro5.wav in the folder is: "", "flac", "fifo", "junk"
        QTest::addColumn<QString>("long_clip");
        QTest::addColumn<QStringList>("named");
        // An empty string puts no clip of that name in the folder, so only the other one can be at
        // fault.
        QTest::newRow("a spoilt long clip") << "" << "junk" << QStringList{"kavro6.wav"};
        QTest::newRow("a good FLAC beside a spoilt clip") << "flac" << "junk" << QStringList{"kavro6.wav"};
        QTest::newRow("a spoilt short clip beside a good FLAC") << "junk" << "flac" << QStringList{"kavro5.wav"};
        QTest::newRow("a pipe") << "fifo" << "" << QStringList{"kavro5.wav"};
        QTest::newRow("both spoilt") << "junk" << "fifo" << QStringList{"kavro5.wav", "kavro6.wav"};
    }
    void realRendererFailure()
    {
        QFETCH(QString, short_clip);
        QFETCH(QString, long_clip);
        QFETCH(QStringList, named);
        WorkingFolder work;
        const QMap<QString, QString> clips{{"kavro5.wav", short_clip}, {"kavro6.wav", long_clip}};
        for (auto it = clips.begin(); it != clips.end(); ++it) {
            if (it.value() == QLatin1String("junk")) {
                ft::write_all(it.key(), "no wave");
            } else if (it.value() == QLatin1String("fifo")) {
                // Opening a pipe for reading normally blocks until something writes to it, and
                // nothing here ever does.
                QVERIFY(mkfifo(QFile::encodeName(it.key()).constData(), 0600) == 0);
            } else if (it.value() == QLatin1String("flac")) {
                QProcess ffmpeg;
                // The FLAC data keeps its .wav name, so the name says nothing about the content.
                // The format has to be given with -f, since ffmpeg would otherwise choose it from
                // the file name.
                ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", QStringLiteral(KAVRO_DATA_DIR "/") + it.key(), "-f", "flac", it.key()});
                if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
                    QSKIP("no ffmpeg to make a FLAC clip");
            }
        }
        Dialog d(KAVRO_BIN_DIR);
        ModalAnswerer answers;
        if (short_clip == QLatin1String("fifo") || long_clip == QLatin1String("fifo")) {
            // Told at start, never opened.
            QTRY_COMPARE(answers.messages.size(), 1);
            QVERIFY(answers.messages.first().contains(QStringLiteral("普通のファイルではない")));
            // The message from the start is dropped so that the count after Make covers Make's own
            // message alone.
            answers.messages.clear();
        } else {
            // Junk in an ordinary file is not reported at start; it comes to light only when Make
            // runs the renderer.
            QCOMPARE(d.dialog.startupMessage(), QString());
        }
        d.make();
        QCOMPARE(answers.messages.size(), 1);
        // Checked both ways: with only kavro6.wav spoilt, the message must contain that name and
        // must not contain kavro5.wav.
        for (const QString& clip : {QStringLiteral("kavro5.wav"), QStringLiteral("kavro6.wav")})
            QCOMPARE(answers.messages.first().contains(clip), named.contains(clip));
        QVERIFY(answers.messages.first().endsWith(QStringLiteral("Error:wave file cannot open")));
        QVERIFY(!QFile::exists(QStringLiteral("temp.avi")));
        QVERIFY(!d.preview()->isOpen());
        QVERIFY(!d.button("play")->isEnabled() && !d.button("save")->isEnabled());
    }

    // A real Make at each size: the whole title shows as a still, inside the
    // area's border, centred, scaled down to fit but never up.
    void makeShowsTheTitle_data()
    {
        QTest::addColumn<QString>("width");
        QTest::newRow("160 x 120") << "160";
        QTest::newRow("200 x 150") << "200";
        QTest::newRow("640 x 480") << "640";
    }
    void makeShowsTheTitle()
    {
        QFETCH(QString, width);
        WorkingFolder work;
        Dialog d(KAVRO_BIN_DIR);
        ModalAnswerer answers;
        d.type("title", QStringLiteral("AB"));
        d.type("width", width);
        d.make();
        QCOMPARE(answers.messages, QStringList());
        QVERIFY(d.preview()->isOpen());
        QCOMPARE(d.preview()->frameCount(), 2 + 30);
        // Dividing first is exact because the widths used are multiples of 4: 200 / 4 * 3 = 150.
        const QSize movie(width.toInt(), width.toInt() / 4 * 3);
        QCOMPARE(d.preview()->movieSize(), movie);
        QVERIFY(d.button("play")->isEnabled() && d.button("save")->isEnabled());
        QVERIFY(d.preview()->isVisible());
        QCOMPARE(d.preview()->currentFrame(), 5 + 2);
        QVERIFY(white_pixels(d.preview()->frameImage()) > 0);

        const QFrame* area = d.get<QFrame>("preview_area");
        QCOMPARE(d.preview()->parentWidget(), area);
        const QRect inside = area->contentsRect();
        const QRect shown = d.preview()->geometry();
        // Without a visible border the contents rectangle could be the whole area, and lying
        // inside it would prove nothing about the border.
        QVERIFY(area->frameWidth() > 0);
        QVERIFY2(inside.contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        const bool fits = movie.width() <= inside.width() && movie.height() <= inside.height();
        // A movie that fits keeps its exact size, which rules out scaling up. A larger one must
        // fill the area in at least one direction, which rules out shrinking it more than needed.
        if (fits)
            QCOMPARE(shown.size(), movie);
        else
            QVERIFY(shown.width() == inside.width() || shown.height() == inside.height());
        // Cross-multiplied to stay in whole numbers; the bound allows the height to be one pixel
        // off. A 640 x 480 movie shown at 401 x 300 gives 401 * 480 - 300 * 640 = 480, within 640.
        QVERIFY(qAbs(shown.width() * movie.height() - shown.height() * movie.width()) <= movie.width());  // 4:3 kept
        // The margins may differ by one, since an odd number of spare pixels cannot be halved.
        QVERIFY(qAbs((shown.left() - inside.left()) - (inside.right() - shown.right())) <= 1);
        QVERIFY(qAbs((shown.top() - inside.top()) - (inside.bottom() - shown.bottom())) <= 1);
        // What is painted is the whole title, at the size shown.
        const QImage painted = d.preview()->grab().toImage();
        // The grabbed image is in device pixels while the geometry is in logical ones, hence the
        // ratio.
        QCOMPARE(painted.size(), shown.size() * d.preview()->devicePixelRatioF());
        QVERIFY(white_pixels(painted) > 0);

        // Play starts from the beginning, not from the still.
        d.click("play");
        QVERIFY(d.preview()->isPlaying());
        // Playback may already have moved on a little, so a range is checked rather than frame 0.
        // The still was frame 7, so playing on from there would fail.
        QVERIFY(d.preview()->currentFrame() < 5);
        d.preview()->stop();
    }

    // Make runs the renderer without blocking the window; Make then reads
    // Cancel, and Cancel or closing the window ends the renderer and what it
    // started (the clip converter) at once. A second Make never queues.
    void makeNeverBlocks_data()
    {
        QTest::addColumn<QString>("end");  // "cancel" or "close"
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("closing the window") << "close";
    }
    void makeNeverBlocks()
    {
        QFETCH(QString, end);
        WorkingFolder work;
        QTemporaryDir own;
        // A slow renderer with a child of its own, as the converter is.
        ft::write_fake_renderer(own.path(), "echo x >> ran; sleep 30 & echo $! > converter.pid; echo $$ > renderer.pid; wait");
        Dialog d(own.path());
        ModalAnswerer answers;
        // The script needs 30 s, so isMaking() can hold on the next line only if the click
        // returned without waiting for it.
        d.click("make");
        QVERIFY(d.dialog.isMaking());
        // The script writes its child's process number and then its own, and stays in wait until
        // the sleep ends.
        QTRY_VERIFY(QFile::exists(QStringLiteral("converter.pid")) && QFile::exists(QStringLiteral("renderer.pid")));
        const QList<int> pids{ft::read_all(QStringLiteral("renderer.pid")).trimmed().toInt(),
                              ft::read_all(QStringLiteral("converter.pid")).trimmed().toInt()};
        // Both must be seen alive first, or the later check that they are gone could pass without
        // anything having been ended.
        QVERIFY(ft::running(pids[0]) && ft::running(pids[1]));
        // The window goes on: it shows that it works, and answers.
        QCOMPARE(without_mnemonic(d.button("make")->text()), QString("中止"));
        QVERIFY(d.dialog.findChild<QWidget*>(QStringLiteral("busy"))->isVisible());
        // The height following the new width, 320 to 240, shows that input is still handled while
        // the renderer runs.
        d.type("width", QStringLiteral("320"));
        QCOMPARE(d.dialog.frameHeight(), 240);
        if (end == QLatin1String("cancel")) {
            // Make and Cancel are the same button, so the pause puts the two clicks further apart
            // than the double-click interval.
            QTest::qWait(QApplication::doubleClickInterval() + 50);  // no double-click
            d.click("make");
        } else {
            d.dialog.close();
            QVERIFY(!d.dialog.isVisible());
        }
        // Checked without waiting: the dialog must count the Make as over as soon as the click or
        // close returns, even if the processes take a moment longer to go.
        QVERIFY(!d.dialog.isMaking());
        // Well short of the children's 30 s, however busy the machine.
        QTRY_VERIFY_WITH_TIMEOUT(!ft::running(pids[0]) && !ft::running(pids[1]), 10000);
        // Each start appends a line, so a second run would leave "x\nx\n".
        QCOMPARE(ft::read_all(QStringLiteral("ran")), QByteArray("x\n"));  // nothing queued
        // Ending a Make on purpose is not a failure, so no message may appear.
        QCOMPARE(answers.messages, QStringList());
        QCOMPARE(without_mnemonic(d.button("make")->text()), QString("作成"));
        QVERIFY(!d.button("play")->isEnabled());
    }
};

// Makes a full QApplication, which the dialog's widgets need.
QTEST_MAIN(FrontendMakeTest)
#include "frontend_make_test.moc"
