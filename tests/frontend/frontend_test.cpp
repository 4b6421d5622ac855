// The dialog driven as a user drives it, on the offscreen platform.
#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QTranslator>
#include <sys/stat.h>
#include <unistd.h>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSet>
#include <QSettings>
#include <QtTest>
#include <cstring>
#include <memory>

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

const QByteArray INITIAL_TITLE_UTF8 = QStringLiteral("カヴロの敵はカヴロ").toUtf8();

}  // namespace

class FrontendTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_fixtures;
    QString m_movie;   // a real 160 x 120 movie of "AB"
    QString m_movie2;  // a real 200 x 150 movie of "XYZ"

private slots:
    void initTestCase()
    {
        // Settings and the per-user folder in a folder of the tests' own.
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            qputenv(xdg, QFile::encodeName(m_fixtures.filePath(QLatin1String(xdg))));
        // The texts below are the Japanese ones, as under a Japanese locale.
        QVERIFY(install_translations(*QCoreApplication::instance(), QLocale(QLocale::Japanese, QLocale::Japan)).size() == 2);

        // One real movie for the fake renderers to hand out.
        WorkingFolder work;
        for (const char* clip : {"kavro5.wav", "kavro6.wav"})
            QFile::copy(QStringLiteral(KAVRO_DATA_DIR "/") + QLatin1String(clip), work.file(QLatin1String(clip)));
        const RendererRun run = run_renderer_program(KAVRO_BIN_DIR, {"-o", "movie.avi", "-m", "AB", "-s", "160x120"});
        QCOMPARE(run.exit_code, 0);
        m_movie = m_fixtures.filePath(QStringLiteral("movie.avi"));
        QVERIFY(QFile::copy(work.file(QStringLiteral("movie.avi")), m_movie));
        const RendererRun run2 = run_renderer_program(KAVRO_BIN_DIR, {"-o", "movie2.avi", "-m", "XYZ", "-s", "200x150"});
        QCOMPARE(run2.exit_code, 0);
        m_movie2 = m_fixtures.filePath(QStringLiteral("movie2.avi"));
        QVERIFY(QFile::copy(work.file(QStringLiteral("movie2.avi")), m_movie2));
    }

    // Each test starts as a first start does.
    void init() { QSettings().clear(); }

    void coupling_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("width 320") << "width" << "320" << 320 << 240;
        QTest::newRow("width 320, then height 300") << "width,height" << "320,300" << 400 << 300;
        QTest::newRow("height 300, then width 320") << "height,width" << "300,320" << 320 << 240;
        QTest::newRow("height 487") << "height" << "487" << 648 << 487;
        QTest::newRow("width 161") << "width" << "161" << 161 << 120;
        QTest::newRow("width 641") << "width" << "641" << 641 << 480;
        QTest::newRow("height 120") << "height" << "120" << 160 << 120;
        QTest::newRow("width cleared") << "width" << "" << 0 << 0;
        QTest::newRow("height cleared") << "height" << "" << 0 << 0;
        QTest::newRow("width -7") << "width" << "-7" << -7 << -3;
        QTest::newRow("height -7") << "height" << "-7" << -8 << -7;
        QTest::newRow("width not a number") << "width" << "32a" << 0 << 0;
        QTest::newRow("width beyond 32 bits") << "width" << "99999999999" << 0 << 0;
        QTest::newRow("height 2147483647") << "height" << "2147483647" << 2147483647 << 2147483647;
    }
    void coupling()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(int, width);
        QFETCH(int, height);
        WorkingFolder work;
        Dialog d;
        QCOMPARE(d.dialog.frameWidth(), 640);
        QCOMPARE(d.dialog.frameHeight(), 480);
        const QStringList fields = field.split(QLatin1Char(','));
        const QStringList texts = typed.split(QLatin1Char(','));
        for (int i = 0; i < fields.size(); ++i)
            d.type(fields[i].toLatin1().constData(), texts[i]);
        QCOMPARE(d.dialog.frameWidth(), width);
        QCOMPARE(d.dialog.frameHeight(), height);
        // The field edited last keeps what was typed; the other shows the coupled number.
        const QString last = fields.last();
        QCOMPARE(d.field(last.toLatin1().constData())->text(), texts.last());
        const char* other = last == QLatin1String("width") ? "height" : "width";
        QCOMPARE(d.field(other)->text(), QString::number(last == QLatin1String("width") ? height : width));
    }

    // Every in-range value of one field gives an in-range value for the other.
    void couplingStaysInRange()
    {
        for (int w = 160; w <= 640; ++w)
            QVERIFY2(height_for_width(w) >= 120 && height_for_width(w) <= 480, qPrintable(QString::number(w)));
        for (int h = 120; h <= 480; ++h)
            QVERIFY2(width_for_height(h) >= 160 && width_for_height(h) <= 640, qPrintable(QString::number(h)));
    }

    void spinners_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");  // Qt::Key_Up or Key_Down, or 0 for the spinner's up arrow
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("Down in width 640") << "width" << "640" << int(Qt::Key_Down) << "639" << 639 << 477;
        QTest::newRow("Up in width 640 stays") << "width" << "640" << int(Qt::Key_Up) << "640" << 640 << 480;
        QTest::newRow("Down in width 160 stays") << "width" << "160" << int(Qt::Key_Down) << "160" << 160 << 120;
        QTest::newRow("Up in width 700 clamps") << "width" << "700" << int(Qt::Key_Up) << "640" << 640 << 480;
        QTest::newRow("Up in height 300") << "height" << "300" << int(Qt::Key_Up) << "301" << 400 << 301;
        QTest::newRow("Down in height 120 stays") << "height" << "120" << int(Qt::Key_Down) << "120" << 160 << 120;
        QTest::newRow("arrow on height 479") << "height" << "479" << 0 << "480" << 640 << 480;
        QTest::newRow("arrow on width 200") << "width" << "200" << 0 << "201" << 201 << 150;
        // An empty field steps from the spinner's own position.
        QTest::newRow("Down in empty width") << "width" << "" << int(Qt::Key_Down) << "639" << 639 << 477;
        QTest::newRow("arrow on empty height") << "height" << "" << 0 << "480" << 640 << 480;
    }
    void spinners()
    {
        QFETCH(QString, field);
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, height);
        WorkingFolder work;
        Dialog d;
        const QByteArray name = field.toLatin1();
        d.type(name.constData(), start);
        if (key != 0) {
            QTest::keyClick(d.field(name.constData()), static_cast<Qt::Key>(key));
        } else {
            auto* spin = d.get<UpDown>((name + "_spin").constData());
            QTest::mouseClick(spin->childAt(spin->width() / 2, 1), Qt::LeftButton);
        }
        QCOMPARE(d.field(name.constData())->text(), text);
        QCOMPARE(d.dialog.frameWidth(), width);
        QCOMPARE(d.dialog.frameHeight(), height);
    }

    // A step that cannot move the value (at a bound) writes nothing and
    // reports nothing: the size the other field gave stays.
    void spinnerAtABound_data()
    {
        QTest::addColumn<QString>("typed");  // into the width field
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("width 641, Up in height 480") << "641" << int(Qt::Key_Up) << 641 << 480;
        QTest::newRow("width 161, Down in height 120") << "161" << int(Qt::Key_Down) << 161 << 120;
    }
    void spinnerAtABound()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(int, width);
        QFETCH(int, height);
        WorkingFolder work;
        Dialog d;
        d.type("width", typed);
        QCOMPARE(d.dialog.frameWidth(), width);
        QCOMPARE(d.dialog.frameHeight(), height);
        const QString shown = d.field("height")->text();
        QSignalSpy reported(d.field("height"), &QLineEdit::textChanged);
        QTest::keyClick(d.field("height"), static_cast<Qt::Key>(key));
        auto* spin = d.get<UpDown>("height_spin");
        QTest::mouseClick(spin->childAt(spin->width() / 2, key == Qt::Key_Up ? 1 : spin->height() - 2), Qt::LeftButton);
        QCOMPARE(reported.count(), 0);
        QCOMPARE(d.field("height")->text(), shown);
        QCOMPARE(d.field("width")->text(), typed);
        QCOMPARE(d.dialog.frameWidth(), width);
        QCOMPARE(d.dialog.frameHeight(), height);
    }

    void layoutAndKeys()
    {
        WorkingFolder work;
        Dialog d;
        QCOMPARE(d.dialog.windowTitle(), QString("カヴロ ビデオメーカー"));
        // At the template's size (the first window may be larger, for the movie at 1:1).
        d.dialog.resize(d.dialog.mapDialogRect(QRect(0, 0, 402, 411)).size());
        QCOMPARE(d.dialog.size(), d.dialog.mapDialogRect(QRect(0, 0, 402, 411)).size());
        QCOMPARE(d.field("title")->geometry(), d.dialog.mapDialogRect(QRect(93, 360, 155, 15)));
        QCOMPARE(d.get<QFrame>("preview_area")->geometry(), d.dialog.mapDialogRect(QRect(5, 5, 390, 345)));
        // A spinner takes the right end of its field.
        const QRect width_template = d.dialog.mapDialogRect(QRect(93, 384, 40, 15));
        const QRect width_field = d.field("width")->geometry();
        const QRect width_spin = d.get<UpDown>("width_spin")->geometry();
        QCOMPARE(width_field.left(), width_template.left());
        QCOMPARE(width_spin.right(), width_template.right());
        QCOMPARE(width_field.right() + 1, width_spin.left());
        QCOMPARE(d.field("title")->text(), QString("カヴロの敵はカヴロ"));
        QVERIFY(d.field("title")->hasFocus() || !d.dialog.isActiveWindow());
        QCOMPARE(d.field("title")->selectedText(), d.field("title")->text());

        // Tab order, with Play and Save skipped while disabled.
        QStringList order;
        QWidget* w = d.field("title");
        do {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible())
                order << w->objectName();
            w = w->nextInFocusChain();
        } while (w != d.field("title"));
        QCOMPARE(order, QStringList({"title", "make", "width", "height", "close"}));
        QCOMPARE(d.button("play")->isEnabled(), false);
        QCOMPARE(d.button("save")->isEnabled(), false);
        for (const char* b : {"make", "play", "close", "save"})
            QVERIFY(!d.button(b)->autoDefault() && !d.button(b)->isDefault());

        // Labels name their fields; every control has a name a screen reader can say.
        for (const char* name : {"title", "width", "height"})
            QCOMPARE(d.get<QLabel>((QByteArray(name) + "_label").constData())->buddy(), d.field(name));
        QList<QWidget*> controls = d.dialog.findChildren<QWidget*>();
        controls.removeIf([](QWidget* w) { return qobject_cast<QLabel*>(w) != nullptr; });
        for (QWidget* w : controls) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
            QVERIFY(accessible != nullptr);
            QVERIFY2(!accessible->text(QAccessible::Name).isEmpty() || qobject_cast<UpDown*>(w) != nullptr,
                     qPrintable(w->objectName() + QLatin1Char(' ') + QLatin1String(w->metaObject()->className())));
        }

        // Enter and Esc in the title field or on the dialog neither close it
        // nor make a movie; Enter on a focused button presses it.
        ft::write_fake_renderer(work.path(), "echo x >> ran");
        d.dialog.setProgramFolder(work.path());
        for (QWidget* target : {static_cast<QWidget*>(d.field("title")), static_cast<QWidget*>(&d.dialog)}) {
            target->setFocus();
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
                QTest::keyClick(target, key);
        }
        QCoreApplication::processEvents();
        QVERIFY(d.dialog.isVisible());
        QVERIFY(!QFile::exists(QStringLiteral("ran")));
        d.button("make")->setFocus();
        QTest::keyClick(d.button("make"), Qt::Key_Return);
        QTRY_COMPARE(ft::read_all(QStringLiteral("ran")), QByteArray("x\n"));
        QTest::keyClick(d.button("make"), Qt::Key_Escape);
        QVERIFY(d.dialog.isVisible());

        // Close ends the dialog with result 0.
        QSignalSpy finished(&d.dialog, &QDialog::finished);
        d.click("close");
        QVERIFY(finished.wait(2000));
        QCOMPARE(finished.first().first().toInt(), 0);
        QVERIFY(!d.dialog.isVisible());
    }

    void titleLimit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        const QString ascii60(60, QLatin1Char('a'));
        const QString kana60(60, QChar(0x30AB));
        const QString smile = QStringLiteral("\U0001F600");  // two UTF-16 units, one character
        QTest::newRow("61 ASCII") << ascii60 + "b" << ascii60;
        QTest::newRow("61 kana") << kana60 + QChar(0x30AB) << kana60;
        QTest::newRow("a pair is one character") << ascii60.left(59) + smile << ascii60.left(59) + smile;
        QTest::newRow("a pair is never split") << ascii60 + smile << ascii60;
    }
    void titleLimit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        WorkingFolder work;
        Dialog d;
        d.type("title", typed);
        QCOMPARE(d.field("title")->text(), kept);
        // Pasted text is cut the same way.
        d.field("title")->clear();
        d.field("title")->insert(typed);
        QCOMPARE(d.field("title")->text(), kept);
    }

    // Refused input shows its message and starts nothing.
    void refusedInput_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        const QString range = QStringLiteral("値の範囲が不正です。");
        const QString title = QStringLiteral("入力された文字が不正です。");
        QTest::newRow("height 487 gives 648 x 487") << "height" << "487" << range;
        QTest::newRow("width 159") << "width" << "159" << range;
        QTest::newRow("width 644") << "width" << "644" << range;
        QTest::newRow("height 119") << "height" << "119" << range;
        QTest::newRow("width cleared") << "width" << "" << range;
        QTest::newRow("negative width") << "width" << "-320" << range;
        QTest::newRow("empty title") << "title" << "" << title;
        QTest::newRow("emoji beyond 16 bits") << "title" << "A\U0001F600" << title;
    }
    void refusedInput()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        WorkingFolder work;
        ft::write_fake_renderer(work.path(), "touch ran");
        Dialog d(work.path());
        ModalAnswerer answers;
        d.type(field.toLatin1().constData(), typed);
        d.make();
        // The Part's text first, byte for byte; what is wrong follows.
        QCOMPARE(answers.messages.size(), 1);
        QVERIFY2(answers.messages.first().startsWith(message + QLatin1Char('\n')), qPrintable(answers.messages.first()));
        QCOMPARE(answers.captions, QStringList{"カヴロ ビデオメーカー"});
        QCOMPARE(answers.icons.value(0), QMessageBox::Warning);
        QVERIFY(!QFile::exists(QStringLiteral("ran")));
        QVERIFY(!d.button("play")->isEnabled());
    }

    // The renderer gets exactly these argument bytes, the title as one argument.
    void arguments_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QByteArray>("title_bytes");
        QTest::addColumn<QByteArray>("size");
        QTest::newRow("initial title at 640 x 480") << QString() << QString() << INITIAL_TITLE_UTF8 << QByteArray("640x480");
        // The space, backslash and quote stay inside the one argument.
        QTest::newRow("spaces, backslash and quotes") << "ソ 表\\\"x" << "320" << QByteArray("ソ 表\\\"x")
                                                      << QByteArray("320x240");
        // Characters Shift_JIS cannot hold go through as UTF-8.
        QTest::newRow("beyond Shift_JIS") << "Ça va ☺ 한글" << "160" << QByteArray("Ça va ☺ 한글") << QByteArray("160x120");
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
        if (!title.isNull())
            d.type("title", title);
        if (!width.isNull())
            d.type("width", width);
        d.make();
        QCOMPARE(recorded_args(), (QList<QByteArray>{"-o", "temp.avi", "-u", title_bytes, "-s", size}));
        QCOMPARE(answers.messages, QStringList());
    }

    // Where the renderer is looked for: the program's folder, then PATH.
    void rendererSearch_data()
    {
        QTest::addColumn<bool>("in_own_folder");
        QTest::addColumn<bool>("on_path");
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
        QTemporaryDir own, path_dir;
        if (in_own_folder)
            ft::write_fake_renderer(own.path(), "echo own > ran; " + renders(m_movie));
        if (on_path)
            ft::write_fake_renderer(path_dir.path(), "echo path > ran; " + renders(m_movie));
        const QByteArray saved_path = qgetenv("PATH");
        qputenv("PATH", path_dir.path().toLocal8Bit());
        Dialog d(own.path());
        ModalAnswerer answers;
        d.make();
        qputenv("PATH", saved_path);
        QCOMPARE(QString::fromLatin1(ft::read_all(QStringLiteral("ran")).trimmed()), ran);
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
        const auto fails = [](const char* line) { return "echo '" + QByteArray(line) + "'; exit 1"; };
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
        QTest::newRow("killed without a word") << true << QByteArray("kill -9 $$") << QStringList{"シグナル 9（SIGKILL）"};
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
        qputenv("PATH", own.path().toLocal8Bit());
        if (made_before) {
            ft::write_fake_renderer(own.path(), renders(m_movie));
            d.make();
            QVERIFY(d.preview()->isOpen());
        }
        QFile::remove(own.filePath(QStringLiteral("kavroavi2")));
        if (!second.isEmpty())
            ft::write_fake_renderer(own.path(), second);
        d.make();
        qputenv("PATH", saved_path);
        QCOMPARE(answers.messages.size(), 1);
        for (QString part : told) {
            part.replace(QStringLiteral("<folder>"), QDir::currentPath());
            QVERIFY2(answers.messages.first().contains(part), qPrintable(answers.messages.first() + " lacks " + part));
        }
        QCOMPARE(d.preview()->isOpen(), made_before);
        QCOMPARE(d.preview()->isVisible(), made_before);
        QCOMPARE(d.button("play")->isEnabled(), made_before);
        QCOMPARE(d.button("save")->isEnabled(), made_before);
        if (made_before)
            QVERIFY(white_pixels(d.preview()->frameImage()) > 0);  // the earlier title, as a still
    }

    // Every line the renderer prints has a kind of its own, so that each
    // gets its own text and none falls back to the general one.
    void everyRendererLineHasItsKind()
    {
        QSet<int> kinds;
        for (const char* message : RENDERER_MESSAGES) {
            const std::string line(message, std::strlen(message) - 1);
            const RendererFailure kind = renderer_failure(line);
            QVERIFY2(kind != RendererFailure::unknown, message);
            kinds.insert(static_cast<int>(kind));
        }
        QCOMPARE(kinds.size(), static_cast<int>(std::size(RENDERER_MESSAGES)));
        QCOMPARE(renderer_failure("Error:out of memory "), RendererFailure::unknown);
    }

    // The real renderer refuses a clip: the message names the clip at fault
    // and only that one, whatever format the good one is in.
    void realRendererFailure_data()
    {
        QTest::addColumn<QString>("short_clip");  // what kavro5.wav in the folder is: "", "flac", "fifo", "junk"
        QTest::addColumn<QString>("long_clip");
        QTest::addColumn<QStringList>("named");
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
                QVERIFY(mkfifo(QFile::encodeName(it.key()).constData(), 0600) == 0);
            } else if (it.value() == QLatin1String("flac")) {
                QProcess ffmpeg;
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
            answers.messages.clear();
        } else {
            QCOMPARE(d.dialog.startupMessage(), QString());
        }
        d.make();
        QCOMPARE(answers.messages.size(), 1);
        for (const QString& clip : {QStringLiteral("kavro5.wav"), QStringLiteral("kavro6.wav")})
            QCOMPARE(answers.messages.first().contains(clip), named.contains(clip));
        QVERIFY(answers.messages.first().endsWith(QStringLiteral("Error:wave file cannot open")));
        QVERIFY(!QFile::exists(QStringLiteral("temp.avi")));
        QVERIFY(!d.preview()->isOpen());
        QVERIFY(!d.button("play")->isEnabled() && !d.button("save")->isEnabled());
    }

    // Two windows in one folder, each with its own movie: what one shows,
    // plays and saves is its own, whatever the other makes, and a failed
    // Make keeps the movie on show.
    void twoWindowsInOneFolder_data()
    {
        QTest::addColumn<bool>("real");
        QTest::newRow("a renderer that renames its movie into place") << false;
        QTest::newRow("the real renderer") << true;
    }
    void twoWindowsInOneFolder()
    {
        QFETCH(bool, real);
        WorkingFolder work;
        if (real) {
            // The preview's guarantee rests on the renderer writing a new
            // file: one that rewrites temp.avi in place changes the open movie.
            ft::write_all(QStringLiteral("temp.avi"), "old");
            QVERIFY(::link("temp.avi", "held") == 0);
            QCOMPARE(run_renderer_program(KAVRO_BIN_DIR, {"-o", "temp.avi", "-u", "A", "-s", "160x120"}).exit_code, 0);
            const bool replaces = ft::read_all(QStringLiteral("held")) == "old";
            QFile::remove(QStringLiteral("held"));
            QFile::remove(QStringLiteral("temp.avi"));
            if (!replaces)
                QSKIP("this kavroavi2 rewrites its output in place");
        }
        QTemporaryDir own_a, own_b, saved;
        ft::write_fake_renderer(own_a.path(), renders(m_movie));
        ft::write_fake_renderer(own_b.path(), renders(m_movie2));
        Dialog a(real ? QStringLiteral(KAVRO_BIN_DIR) : own_a.path());
        Dialog b(real ? QStringLiteral(KAVRO_BIN_DIR) : own_b.path());
        ModalAnswerer answers;
        a.type("title", QStringLiteral("AB"));
        a.type("width", QStringLiteral("160"));
        b.type("title", QStringLiteral("XYZ"));
        b.type("width", QStringLiteral("200"));
        a.make();
        const QString a_movie = saved.filePath(QStringLiteral("a-made.avi"));
        const QString b_movie = saved.filePath(QStringLiteral("b-made.avi"));
        QVERIFY(QFile::copy(QStringLiteral("temp.avi"), a_movie));
        const QImage a_still = a.preview()->frameImage();
        b.make();
        QVERIFY(QFile::copy(QStringLiteral("temp.avi"), b_movie));
        QVERIFY(ft::read_all(a_movie) != ft::read_all(b_movie));
        QCOMPARE(a.preview()->movieSize(), QSize(160, 120));
        QVERIFY(a.preview()->showFrame(6));
        MoviePreview reference(nullptr);
        QVERIFY(reference.openMovie(a_movie));
        QVERIFY(reference.showFrame(6));
        QCOMPARE(a.preview()->frameImage(), reference.frameImage());

        QTemporaryDir failing;
        ft::write_fake_renderer(failing.path(), "echo 'Error:output file cannot write'; exit 1");
        a.dialog.setProgramFolder(failing.path());
        a.make();
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(a.preview()->frameImage(), a_still);
        QVERIFY(a.button("save")->isEnabled());

        for (Dialog* d : {&a, &b}) {
            const QString target = saved.filePath(d == &a ? QStringLiteral("a.avi") : QStringLiteral("b.avi"));
            answers.on_file_dialog = [&](QFileDialog& dialog) {
                dialog.setDirectory(saved.path());
                dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QFileInfo(target).fileName());
                static_cast<QDialog&>(dialog).accept();
            };
            d->click("save");
            QTRY_VERIFY(QFile::exists(target));
        }
        QCOMPARE(ft::read_all(saved.filePath(QStringLiteral("a.avi"))), ft::read_all(a_movie));
        QCOMPARE(ft::read_all(saved.filePath(QStringLiteral("b.avi"))), ft::read_all(b_movie));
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
        QVERIFY(area->frameWidth() > 0);
        QVERIFY2(inside.contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        const bool fits = movie.width() <= inside.width() && movie.height() <= inside.height();
        if (fits)
            QCOMPARE(shown.size(), movie);
        else
            QVERIFY(shown.width() == inside.width() || shown.height() == inside.height());
        QVERIFY(qAbs(shown.width() * movie.height() - shown.height() * movie.width()) <= movie.width());  // 4:3 kept
        QVERIFY(qAbs((shown.left() - inside.left()) - (inside.right() - shown.right())) <= 1);
        QVERIFY(qAbs((shown.top() - inside.top()) - (inside.bottom() - shown.bottom())) <= 1);
        // What is painted is the whole title, at the size shown.
        const QImage painted = d.preview()->grab().toImage();
        QCOMPARE(painted.size(), shown.size() * d.preview()->devicePixelRatioF());
        QVERIFY(white_pixels(painted) > 0);

        // Play starts from the beginning, not from the still.
        d.click("play");
        QVERIFY(d.preview()->isPlaying());
        QVERIFY(d.preview()->currentFrame() < 5);
        d.preview()->stop();
    }

    // The preview shows what the movie holds: frame 6 pixel for pixel.
    void previewShowsTheFramePixels()
    {
        WorkingFolder work;
        Dialog d(KAVRO_BIN_DIR);
        ModalAnswerer answers;
        d.type("width", QStringLiteral("320"));
        d.make();
        QVERIFY(d.preview()->isOpen());
        const QByteArray avi = ft::read_all(QStringLiteral("temp.avi"));
        for (int frame : {0, 6}) {
            QVERIFY(d.preview()->showFrame(frame));
            const QImage image = d.preview()->frameImage();
            QCOMPARE(image.size(), QSize(320, 240));
            const QByteArray chunk = ft::frame_chunk(avi, frame);
            QCOMPARE(chunk.size(), 320 * 240);
            int white = 0;
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) {
                    const int stored = static_cast<quint8>(chunk[(239 - y) * 320 + x]);  // bottom row first
                    QCOMPARE(image.pixelIndex(x, y), stored);
                    QCOMPARE(image.pixel(x, y), stored % 2 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
                    white += stored % 2;
                }
            QCOMPARE(white > 0, frame == 6);  // frame 6 is the title's second character
        }
        // What is painted is that image.
        const QImage painted = d.preview()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(painted, d.preview()->frameImage().convertToFormat(QImage::Format_RGB32));
    }

    void previewPlaysThrough()
    {
        WorkingFolder work;
        MoviePreview preview(nullptr);
        QVERIFY(preview.openMovie(m_movie));
        QCOMPARE(preview.frameCount(), 32);
        preview.play();
        QVERIFY(preview.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(preview.currentFrame() >= 2, 10000);
        preview.stop();
        const int stopped_at = preview.currentFrame();
        QTest::qWait(500);
        QCOMPARE(preview.currentFrame(), stopped_at);
        // Play goes on where it stopped, and to the end; the sound output is let go there.
        preview.play();
        QCOMPARE(preview.currentFrame(), stopped_at);
        QTRY_VERIFY_WITH_TIMEOUT(!preview.isPlaying(), 10000);
        QCOMPARE(preview.currentFrame(), 31);
        QVERIFY(!preview.hasSoundOutput());
        preview.closeMovie();
        QVERIFY(!preview.isOpen());
        QVERIFY(preview.frameImage().isNull());
    }

    // Where the sound starts when play resumes at a frame: on a whole sample
    // frame, at the frame's time.
    void soundOffsetOfFrame_data()
    {
        QTest::addColumn<int>("us_per_frame");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("frame");
        QTest::addColumn<qint64>("offset");
        QTest::newRow("title movie, frame 0") << 200000 << 11025 << 1 << 16 << 0 << qint64(0);
        QTest::newRow("title movie, frame 7") << 200000 << 11025 << 1 << 16 << 7 << qint64(7 * 4410);
        QTest::newRow("8-bit stereo") << 200000 << 11025 << 2 << 8 << 3 << qint64(3 * 2205 * 2);
        QTest::newRow("a frame between samples") << 33367 << 44100 << 2 << 16 << 1 << qint64(1471 * 4);
        QTest::newRow("hostile header does not overflow") << -1 << 192000 << 2 << 16 << 100000 << qint64(329853488256000);
    }
    void soundOffsetOfFrame()
    {
        QFETCH(int, us_per_frame);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(int, frame);
        QFETCH(qint64, offset);
        AviMovieInfo movie;
        movie.micro_sec_per_frame = static_cast<std::uint32_t>(us_per_frame);
        movie.samples_per_sec = static_cast<std::uint32_t>(rate);
        movie.channels = static_cast<std::uint16_t>(channels);
        movie.bits_per_sample = static_cast<std::uint16_t>(bits);
        QCOMPARE(pcm_offset_of_frame(movie, frame), offset);
    }

    // Files that are not such a movie show nothing.
    void previewRefusesOtherFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray movie = ft::read_all(QStringLiteral(KAVRO_DATA_DIR "/kavro5.wav"));
        QTest::newRow("a WAVE file") << movie;
        QTest::newRow("text") << QByteArray("movie");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("missing") << QByteArray("<missing>");
    }
    void previewRefusesOtherFiles()
    {
        QFETCH(QByteArray, bytes);
        WorkingFolder work;
        if (bytes != "<missing>")
            ft::write_all(QStringLiteral("x.avi"), bytes);
        MoviePreview preview(nullptr);
        QVERIFY(preview.openMovie(m_movie));
        QVERIFY(!preview.openMovie(QStringLiteral("x.avi")));
        QVERIFY(!preview.isOpen());
        QVERIFY(preview.frameImage().isNull());
        preview.play();
        QVERIFY(!preview.isPlaying());
    }

    // A movie cut short shows every frame that is wholly there as it was
    // made, and opens as soon as its first frame is there.
    void previewTruncatedMovie()
    {
        WorkingFolder work;
        const QByteArray movie = ft::read_all(m_movie);
        MoviePreview whole(nullptr);
        QVERIFY(whole.openMovie(m_movie));
        QList<QImage> frames;
        QList<qsizetype> ends;
        for (int i = 0; i < whole.frameCount(); ++i) {
            QVERIFY(whole.showFrame(i));
            frames << whole.frameImage();
            const auto [at, size] = ft::frame_chunk_span(movie, i);
            QVERIFY(at > 0);
            ends << at + size;
        }
        MoviePreview preview(nullptr);
        for (qsizetype size = 0; size < movie.size(); size += movie.size() / 97) {
            ft::write_all(QStringLiteral("cut.avi"), movie.left(size));
            const int complete = static_cast<int>(std::count_if(ends.begin(), ends.end(), [&](qsizetype end) { return end <= size; }));
            const bool opened = preview.openMovie(QStringLiteral("cut.avi"));
            QVERIFY2(opened || complete == 0, qPrintable(QString::number(size)));
            if (!opened)
                continue;
            QVERIFY(preview.frameCount() >= complete && preview.frameCount() <= frames.size());
            for (int i = 0; i < preview.frameCount(); ++i) {
                QVERIFY(preview.showFrame(i));
                if (i < complete)
                    QCOMPARE(preview.frameImage(), frames[i]);
            }
        }
    }

    // Save: the dialog's proposal, Cancel, a copy, an overwrite, a failure.
    void save_data()
    {
        QTest::addColumn<QString>("answer");  // cancel, new, overwrite, lost, unwritable, no folder
        QTest::newRow("cancel copies nothing") << "cancel";
        QTest::newRow("copy to a new file") << "new";
        QTest::newRow("replace an existing file") << "overwrite";
        QTest::newRow("temp.avi gone since the Make: the movie shown is saved") << "lost";
        QTest::newRow("a failed copy is reported") << "unwritable";
        QTest::newRow("a missing folder is refused before the dialog closes") << "no folder";
    }
    void save()
    {
        QFETCH(QString, answer);
        WorkingFolder work;
        QTemporaryDir target_dir;
        const QString target = target_dir.filePath(QStringLiteral("mine.avi"));
        if (answer == QLatin1String("overwrite"))
            ft::write_all(target, "old movie");
        QTemporaryDir own;
        ft::write_fake_renderer(own.path(), renders(m_movie));
        Dialog d(own.path());
        ModalAnswerer answers;
        d.make();
        QVERIFY(d.button("save")->isEnabled());
        if (answer == QLatin1String("lost"))
            QFile::remove(QStringLiteral("temp.avi"));

        bool stayed_open = false;
        QString proposed;  // the file the dialog offered, in the folder it opened in
        QStringList offered_folder;
        const QByteArray shown_movie = ft::read_all(QStringLiteral("temp.avi"));
        answers.on_file_dialog = [&](QFileDialog& dialog) {
            // A failed check returns early: the dialog must not stay open.
            auto cancel = qScopeGuard([&] { dialog.reject(); });
            QVERIFY(!dialog.testOption(QFileDialog::DontUseNativeDialog));  // the desktop's own where there is one
            QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(dialog.defaultSuffix(), QString("avi"));
            QCOMPARE(dialog.nameFilters(), QStringList({"AVIファイル(*.avi)", "MP4 ファイル(*.mp4)", "WebM ファイル(*.webm)", "すべてのファイル(*.*)"}));
            QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
            // Named after the movie's title, in the user's videos (or home) folder.
            QCOMPARE(QFileInfo(dialog.selectedFiles().value(0)).fileName(), QString("カヴロの敵はカヴロ.avi"));
            const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
            QCOMPARE(dialog.directory().absolutePath(), QFileInfo(videos).isDir() ? videos : QDir::homePath());
            proposed = dialog.selectedFiles().value(0);
            offered_folder = dialog.directory().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            // The user wanders off to another folder before answering.
            QDir::setCurrent(target_dir.path());
            if (answer == QLatin1String("cancel"))
                return;
            dialog.setDirectory(answer == QLatin1String("unwritable") ? QStringLiteral("/proc/self") : target_dir.path());
            // Typed over the proposal, as a user does; the suffix is added.
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name != nullptr);
            name->setText(answer == QLatin1String("no folder") ? QStringLiteral("missing/mine") : QStringLiteral("mine"));
            static_cast<QDialog&>(dialog).accept();  // QFileDialog::accept, as its Save button does
            stayed_open = dialog.isVisible();
            if (!stayed_open)
                cancel.dismiss();
        };
        d.click("save");
        QTRY_COMPARE(answers.file_dialogs, 1);
        QCOMPARE(QDir::currentPath(), QDir(work.path()).absolutePath());
        if (answer == QLatin1String("cancel")) {
            // Nothing written anywhere, nothing said, nothing remembered.
            QCOMPARE(QDir(target_dir.path()).entryList(QDir::Files), QStringList());
            QVERIFY(!proposed.isEmpty());
            QVERIFY2(!QFile::exists(proposed), qPrintable(proposed));
            QCOMPARE(QFileInfo(proposed).dir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), offered_folder);
            QCOMPARE(answers.messages, QStringList());
            QVERIFY(!QSettings().contains(QStringLiteral("save/folder")));
            QCOMPARE(ft::read_all(QStringLiteral("temp.avi")), shown_movie);
            QVERIFY(d.preview()->isOpen());
        } else if (answer == QLatin1String("unwritable")) {
            QCOMPARE(answers.messages.size(), 1);
            QVERIFY(answers.messages.first().startsWith(QStringLiteral("ファイルを保存できませんでした。\n/proc/self/mine.avi\n")));
        } else if (answer == QLatin1String("no folder")) {
            QVERIFY(stayed_open);
            QCOMPARE(answers.messages.size(), 1);
            QVERIFY(answers.messages.first().startsWith(QStringLiteral("保存先のフォルダがありません。")));
            QVERIFY2(answers.messages.first().contains(target_dir.filePath(QStringLiteral("missing"))), qPrintable(answers.messages.first()));
            QCOMPARE(QDir(target_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        } else {
            QCOMPARE(ft::read_all(target), ft::read_all(m_movie));
            // Replacing asks first (answered Yes); a new file asks nothing.
            QCOMPARE(answers.messages.size(), answer == QLatin1String("overwrite") ? 1 : 0);
            // The next Save starts in that folder.
            QCOMPARE(QSettings().value(QStringLiteral("save/folder")).toString(), QFileInfo(target).absolutePath());
        }
        QVERIFY(d.button("save")->isEnabled());
    }

    // At start the working folder is looked at, never copied into nor opened:
    // the renderer finds the installed font and clips itself; what is no
    // plain file (a pipe would block whoever opens it) is told.
    void provision_data()
    {
        QTest::addColumn<QString>("there");  // name=kind,...: kind "file", "fifo" or "dir"
        QTest::addColumn<QStringList>("not_files");
        QTest::newRow("nothing there") << "" << QStringList();
        QTest::newRow("a font already there is kept") << "msmincho.ttc=file" << QStringList();
        QTest::newRow("own font and clips kept") << "msmincho.ttc=file,kavro5.wav=file,kavro6.wav=file" << QStringList();
        QTest::newRow("the font a pipe") << "msmincho.ttc=fifo" << QStringList{"msmincho.ttc"};
        QTest::newRow("a clip a folder, the other a pipe") << "kavro5.wav=dir,kavro6.wav=fifo" << QStringList{"kavro5.wav", "kavro6.wav"};
    }
    void provision()
    {
        QFETCH(QString, there);
        QFETCH(QStringList, not_files);
        WorkingFolder work(false);
        for (const QString& entry : there.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString name = entry.section(QLatin1Char('='), 0, 0), kind = entry.section(QLatin1Char('='), 1);
            if (kind == QLatin1String("file"))
                ft::write_all(name, "mine");
            else if (kind == QLatin1String("fifo"))
                QVERIFY(mkfifo(QFile::encodeName(name).constData(), 0600) == 0);
            else
                QVERIFY(QDir().mkdir(name));
        }
        // Each entry with its bytes, inode and time: a file copied over, even
        // with the same bytes, is no longer the user's own.
        const auto folder = [] {
            QStringList entries;
            for (const QFileInfo& e : QDir().entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name)) {
                struct stat st {};
                lstat(QFile::encodeName(e.fileName()).constData(), &st);
                entries << QStringLiteral("%1 %2 %3.%4 %5").arg(e.fileName()).arg(st.st_ino).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec)
                                  .arg(e.isFile() ? QString::fromLatin1(ft::read_all(e.fileName()).toHex()) : QString());
            }
            return entries;
        };
        const QStringList before = folder();
        const Provision provided = check_working_files();
        QVERIFY(provided.folder_writable);
        QVERIFY(provided.font_found);
        QStringList told;
        for (const QString& path : provided.not_files)
            told << QFileInfo(path).fileName();
        QCOMPARE(told, not_files);
        QCOMPARE(folder(), before);

        // The dialog does the same at start, and tells the first such file.
        Dialog d(KAVRO_BIN_DIR);
        ModalAnswerer answers;
        if (not_files.isEmpty()) {
            QCOMPARE(d.dialog.startupMessage(), QString());
        } else {
            QTRY_COMPARE(answers.messages.size(), 1);
            QVERIFY2(answers.messages.first().contains(not_files.first()), qPrintable(answers.messages.first()));
        }
        QCOMPARE(folder(), before);
    }

    // With the fonts fontconfig is shown (FONTCONFIG_FILE; the tests run this
    // with all fonts, with only Noto CJK, and with no Japanese font): the
    // best Japanese font is provided and Make succeeds, or the user is told
    // at start what to install. KAVRO_EXPECTED_FONT names the file expected,
    // "none" for none; unset, the tests' own font.
    void provisionFindsWhatIsInstalled()
    {
        const QByteArray expected = qEnvironmentVariableIsSet("KAVRO_EXPECTED_FONT") ? qgetenv("KAVRO_EXPECTED_FONT")
                                                                                   : QByteArray(KAVRO_TEST_FONT);
        WorkingFolder work(false);
        Dialog d(KAVRO_BIN_DIR);
        ModalAnswerer answers;
        // Nothing is copied: the renderer finds the font itself.
        QVERIFY(!QFile::exists(QStringLiteral("msmincho.ttc")));
        QCOMPARE(can_draw_japanese(), expected != "none");
        if (expected == "none") {
            // English then, whatever the locale: Japanese would be boxes.
            QCOMPARE(choose_ui_locale(QLocale(QLocale::Japanese, QLocale::Japan), can_draw_japanese()).language(), QLocale::English);
            QVERIFY(d.dialog.startupMessage().contains(QStringLiteral("fonts-ipafont-mincho")));
            QTRY_COMPARE(answers.messages, QStringList{d.dialog.startupMessage()});
            return;
        }
        QCOMPARE(d.dialog.startupMessage(), QString());
        d.type("title", QStringLiteral("明朝"));
        d.type("width", QStringLiteral("160"));
        d.make();
        QCOMPARE(answers.messages, QStringList());
        QVERIFY(d.preview()->isOpen());
        QVERIFY(white_pixels(d.preview()->frameImage()) > 0);
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{"temp.avi"});
    }

    // A folder where nothing can be written is told at start.
    void readOnlyFolderIsTold()
    {
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QStringLiteral("/proc")));
        auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
        Dialog d(KAVRO_BIN_DIR);
        ModalAnswerer answers;
        QTRY_COMPARE(answers.messages.size(), 1);
        QVERIFY(answers.messages.first().contains(QStringLiteral("/proc に書き込めません")));
    }

    // A file provision or Save replaces is replaced whole by a new file, never
    // rewritten in place: whoever holds the old one keeps it intact.
    void copiesReplaceWholeFiles()
    {
        WorkingFolder work;
        ft::write_all(QStringLiteral("target"), "old bytes");
        QVERIFY(::link("target", "held") == 0);                                               // a hard link holds the old file
        QVERIFY(copy_file_replacing(m_movie, QStringLiteral("target")));
        QCOMPARE(ft::read_all(QStringLiteral("target")), ft::read_all(m_movie));
        QCOMPARE(ft::read_all(QStringLiteral("held")), QByteArray("old bytes"));
        // A copy that fails leaves the target as it was.
        QString error;
        QVERIFY(!copy_file_replacing(QStringLiteral("no such file"), QStringLiteral("target"), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(ft::read_all(QStringLiteral("target")), ft::read_all(m_movie));
    }

    // Qt's own dialogs and buttons speak the user's language.
    void qtTranslations()
    {
        QTranslator* japanese = install_qt_translations(*QCoreApplication::instance(), QLocale(QLocale::Japanese, QLocale::Japan));
        QVERIFY(japanese != nullptr);
        auto remove = qScopeGuard([&] { QCoreApplication::removeTranslator(japanese); delete japanese; });
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("キャンセル"));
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
        d.click("make");
        QVERIFY(d.dialog.isMaking());
        QTRY_VERIFY(QFile::exists(QStringLiteral("converter.pid")) && QFile::exists(QStringLiteral("renderer.pid")));
        const QList<int> pids{ft::read_all(QStringLiteral("renderer.pid")).trimmed().toInt(),
                              ft::read_all(QStringLiteral("converter.pid")).trimmed().toInt()};
        QVERIFY(ft::running(pids[0]) && ft::running(pids[1]));
        // The window goes on: it shows that it works, and answers.
        QCOMPARE(d.button("make")->text(), QString("中止"));
        QVERIFY(d.dialog.findChild<QWidget*>(QStringLiteral("busy"))->isVisible());
        d.type("width", QStringLiteral("320"));
        QCOMPARE(d.dialog.frameHeight(), 240);
        if (end == QLatin1String("cancel")) {
            QTest::qWait(QApplication::doubleClickInterval() + 50);  // no double-click
            d.click("make");
        } else {
            d.dialog.close();
            QVERIFY(!d.dialog.isVisible());
        }
        QVERIFY(!d.dialog.isMaking());
        // Well short of the children's 30 s, however busy the machine.
        QTRY_VERIFY_WITH_TIMEOUT(!ft::running(pids[0]) && !ft::running(pids[1]), 10000);
        QCOMPARE(ft::read_all(QStringLiteral("ran")), QByteArray("x\n"));  // nothing queued
        QCOMPARE(answers.messages, QStringList());
        QCOMPARE(d.button("make")->text(), QString("作成"));
        QVERIFY(!d.button("play")->isEnabled());
    }

    // Once the fields ask for another movie than the one shown, the preview
    // is dimmed under a note that names the movie shown; Save and Play act on
    // that movie.
    void outOfDatePreview()
    {
        WorkingFolder work;
        QTemporaryDir own, saved;
        ft::write_fake_renderer(own.path(), renders(m_movie));
        Dialog d(own.path());
        ModalAnswerer answers;
        d.type("title", QStringLiteral("AB"));
        d.type("width", QStringLiteral("160"));
        d.make();
        QVERIFY(!d.dialog.isOutOfDate() && !d.preview()->isDimmed());
        auto* note = d.get<QLabel>("out_of_date_note");
        QVERIFY(!note->isVisible());
        d.type("title", QStringLiteral("A/B"));
        QVERIFY(d.dialog.isOutOfDate() && d.preview()->isDimmed() && note->isVisible());
        QVERIFY2(note->text().contains(QStringLiteral("「AB」（160×120）")), qPrintable(note->text()));
        QVERIFY(note->text().contains(QStringLiteral("作成")));
        // Back to what the movie was made from: nothing to say.
        d.type("title", QStringLiteral("AB"));
        QVERIFY(!d.dialog.isOutOfDate() && !note->isVisible());
        d.type("width", QStringLiteral("200"));
        QVERIFY(d.dialog.isOutOfDate() && note->isVisible());
        // The size of the movie shown, not the one the fields ask for now.
        QVERIFY2(note->text().contains(QStringLiteral("「AB」（160×120）")), qPrintable(note->text()));
        QVERIFY(!note->text().contains(QStringLiteral("200")));

        // Save proposes the shown movie's name and saves that movie.
        d.type("title", QStringLiteral("New title"));
        answers.on_file_dialog = [&](QFileDialog& dialog) {
            QCOMPARE(QFileInfo(dialog.selectedFiles().value(0)).fileName(), QString("AB.avi"));
            dialog.setDirectory(saved.path());
            dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("AB.avi"));
            static_cast<QDialog&>(dialog).accept();
        };
        d.click("save");
        QTRY_VERIFY(QFile::exists(saved.filePath(QStringLiteral("AB.avi"))));
        QCOMPARE(ft::read_all(saved.filePath(QStringLiteral("AB.avi"))), ft::read_all(m_movie));
        d.click("play");
        QVERIFY(d.preview()->isPlaying());
        QCOMPARE(d.preview()->movieSize(), QSize(160, 120));
        d.click("play");
        // A new Make brings it up to date.
        ft::write_fake_renderer(own.path(), renders(m_movie2));
        d.type("title", QStringLiteral("XYZ"));
        d.make();
        QVERIFY(!d.dialog.isOutOfDate() && !note->isVisible() && !d.preview()->isDimmed());
        QCOMPARE(answers.messages, QStringList());
    }

    // Play while playing stops; at the stop and at the end the still of the
    // whole title comes back, and the next Play starts from the beginning.
    void playStopsAndTheTitleComesBack_data()
    {
        QTest::addColumn<bool>("stop_early");
        QTest::newRow("stopped with Play") << true;
        QTest::newRow("played to the end") << false;
    }
    void playStopsAndTheTitleComesBack()
    {
        QFETCH(bool, stop_early);
        WorkingFolder work;
        QTemporaryDir own;
        ft::write_fake_renderer(own.path(), renders(m_movie));
        Dialog d(own.path());
        ModalAnswerer answers;
        d.make();
        const int still = d.preview()->currentFrame();
        QVERIFY(white_pixels(d.preview()->frameImage()) > 0);
        d.click("play");
        QVERIFY(d.preview()->isPlaying());
        QCOMPARE(d.button("play")->text(), QString("停止"));
        if (stop_early) {
            QTRY_VERIFY(d.preview()->currentFrame() >= 1);
            d.click("play");
            QVERIFY(!d.preview()->isPlaying());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!d.preview()->isPlaying(), 20000);
        }
        QCOMPARE(d.preview()->currentFrame(), still);
        QCOMPARE(d.button("play")->text(), QString("再生"));
        d.click("play");
        QVERIFY(d.preview()->currentFrame() < 5);
        d.preview()->stop();
    }

    // Japanese for a Japanese locale where a font can draw it; English
    // otherwise, and then Qt's dialogs speak English too.
    void languages_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("japanese_font");
        QTest::addColumn<QString>("range_message");
        QTest::addColumn<QString>("qt_cancel");
        const QString ja = QStringLiteral("値の範囲が不正です。"), en = QStringLiteral("The size is out of range.");
        QTest::newRow("ja_JP") << "ja_JP" << true << ja << "キャンセル";
        QTest::newRow("ja_JP without a Japanese font") << "ja_JP" << false << en << "Cancel";
        QTest::newRow("en_US") << "en_US" << true << en << "Cancel";
        QTest::newRow("C") << "C" << true << en << "Cancel";
        QTest::newRow("de_DE") << "de_DE" << true << en << "Cancel";
    }
    void languages()
    {
        QFETCH(QString, locale);
        QFETCH(bool, japanese_font);
        QFETCH(QString, range_message);
        QFETCH(QString, qt_cancel);
        // Without the Japanese translators the tests otherwise run with.
        QList<QTranslator*> before = QCoreApplication::instance()->findChildren<QTranslator*>();
        for (QTranslator* t : before)
            QCoreApplication::removeTranslator(t);
        QList<QTranslator*> now;
        auto restore = qScopeGuard([&] {
            for (QTranslator* t : now) {
                QCoreApplication::removeTranslator(t);
                delete t;
            }
            for (QTranslator* t : before)
                QCoreApplication::installTranslator(t);
            QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
        });
        now = install_translations(*QCoreApplication::instance(), choose_ui_locale(QLocale(locale), japanese_font));
        QCOMPARE(ui_text(texts::BAD_RANGE), range_message);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), qt_cancel);
        const bool japanese = range_message == QStringLiteral("値の範囲が不正です。");
        QCOMPARE(QLocale().language(), japanese ? QLocale::Japanese : QLocale::English);
        // Every text of the window and its messages, captions included, follows.
        WorkingFolder work;
        Dialog d;
        ModalAnswerer answers;
        d.type("width", QStringLiteral("100"));
        d.make();
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages.first().section(QLatin1Char('\n'), 0, 0), range_message);
        QCOMPARE(answers.captions, QStringList{d.dialog.windowTitle()});
        QCOMPARE(d.dialog.windowTitle(), japanese ? QString("カヴロ ビデオメーカー") : QString("Kavro Video Maker"));
    }

    void fileNameForTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "ABC" << "ABC.avi";
        QTest::newRow("Japanese") << "カヴロの敵はカヴロ" << "カヴロの敵はカヴロ.avi";
        QTest::newRow("slashes") << "a/b\\c" << "a_b_c.avi";
        QTest::newRow("leading dots and dashes") << "..-hidden" << "hidden.avi";
        QTest::newRow("only dots") << "..." << "sample.avi";
        QTest::newRow("spaces and a tab") << "  a \t b " << "a b.avi";
        // No control character reaches a file name: C0, DEL and C1 become "_",
        // line ends and other white space a space.
        QTest::newRow("C0 controls and DEL") << "a\x01" "b\x1b" "[31mc\x7f" << "a_b_[31mc_.avi";
        QTest::newRow("C1 controls") << QString("a") + QChar(0x90) + "b" + QChar(0x9B) << "a_b_.avi";
        QTest::newRow("line ends") << "a\r\nb\nc" << "a b c.avi";
        QTest::newRow("only controls") << "\x01\x02" << "__.avi";
        QTest::newRow("60 kanji fit a file name") << QString(60, QChar(0x6F22)) << QString(60, QChar(0x6F22)) + ".avi";
        QTest::newRow("60 four-byte characters are cut") << QString("\U0001F600").repeated(60) << QString("\U0001F600").repeated(50) + ".avi";
    }
    void fileNameForTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(file_name_for_title(title), name);
        QVERIFY(file_name_for_title(title).toUtf8().size() <= 255);
    }

    // Started in a folder of the user's choosing it works there; in the home
    // folder, the root folder or one it cannot write to, in its own.
    void workingFolder_data()
    {
        QTest::addColumn<QString>("start");  // "chosen", "home", "root", "read-only"
        QTest::addColumn<bool>("own");
        QTest::newRow("a folder of the user's") << "chosen" << false;
        QTest::newRow("the home folder (a desktop menu)") << "home" << true;
        QTest::newRow("the root folder") << "root" << true;
        QTest::newRow("a folder nobody may write to") << "read-only" << true;
    }
    void workingFolder()
    {
        QFETCH(QString, start);
        QFETCH(bool, own);
        QTemporaryDir home;
        const QString chosen = home.filePath(QStringLiteral("titles"));
        QVERIFY(QDir().mkpath(chosen));
        const QMap<QString, QString> folders{{"chosen", chosen}, {"home", home.path()}, {"root", "/"}, {"read-only", "/proc"}};
        const QString own_folder = home.filePath(QStringLiteral(".cache/kavro"));
        QCOMPARE(choose_working_folder(folders[start], home.path(), own_folder), own ? own_folder : folders[start]);
        QCOMPARE(own_working_folder(), QDir(qEnvironmentVariable("XDG_CACHE_HOME")).filePath(QStringLiteral("kavro")));
    }

    // A save that fails says why; what was there stays as it was.
    void saveFailureSaysWhy_data()
    {
        QTest::addColumn<QString>("mount_options");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a full disk") << "size=64k" << "ディスクに空きがありません。";
        QTest::newRow("a read-only disk") << "ro,size=64k" << "ディスクが読み取り専用です。";
    }
    void saveFailureSaysWhy()
    {
        QFETCH(QString, mount_options);
        QFETCH(QString, reason);
        WorkingFolder work;
        QTemporaryDir disk;
        if (geteuid() != 0 || QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", mount_options, "tmpfs", disk.path()}) != 0)
            QSKIP("a small disk of our own needs root");
        auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {disk.path()}); });
        QString error;
        const QString target = disk.filePath(QStringLiteral("mine.avi"));
        QVERIFY(!copy_file_replacing(m_movie, target, &error));
        QCOMPARE(error, reason);
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // A link is followed, never replaced: the file it names gets the movie.
    void saveFollowsLinks()
    {
        WorkingFolder work;
        ft::write_all(QStringLiteral("real.avi"), "old");
        QVERIFY(QFile::link(QStringLiteral("real.avi"), QStringLiteral("link.avi")));
        QVERIFY(copy_file_replacing(m_movie, QStringLiteral("link.avi")));
        QVERIFY(QFileInfo(QStringLiteral("link.avi")).isSymLink());
        QCOMPARE(ft::read_all(QStringLiteral("real.avi")), ft::read_all(m_movie));
    }

    // The window's size, the title and the frame size come back at the next start.
    void rememberedBetweenStarts()
    {
        WorkingFolder work;
        {
            Dialog d;
            d.dialog.resize(d.dialog.minimumSize() + QSize(50, 40));  // fits any screen
            d.type("title", QStringLiteral("Again"));
            d.type("width", QStringLiteral("320"));
            d.click("close");
            QTRY_VERIFY(!d.dialog.isVisible());
        }
        Dialog d;
        QCOMPARE(d.field("title")->text(), QString("Again"));
        QCOMPARE(d.dialog.frameWidth(), 320);
        QCOMPARE(d.field("height")->text(), QString("240"));
        QCOMPARE(d.dialog.size(), d.dialog.minimumSize() + QSize(50, 40));
    }

    // At the smallest size every control is whole and apart from the others;
    // grown, the preview area takes the room and the controls keep their order.
    void minimumSize_data()
    {
        QTest::addColumn<bool>("japanese");
        QTest::newRow("Japanese") << true;
        QTest::newRow("English") << false;
    }
    void minimumSize()
    {
        QFETCH(bool, japanese);
        QList<QTranslator*> before = QCoreApplication::instance()->findChildren<QTranslator*>();
        if (!japanese)
            for (QTranslator* t : before)
                QCoreApplication::removeTranslator(t);
        auto restore = qScopeGuard([&] {
            if (!japanese)
                for (QTranslator* t : before)
                    QCoreApplication::installTranslator(t);
        });
        WorkingFolder work;
        Dialog d;
        QVERIFY(d.dialog.minimumSize().isValid());
        for (const QSize size : {QSize(1, 1), QSize(1600, 1200)}) {
            d.dialog.resize(size);
            QCoreApplication::processEvents();
            QList<QWidget*> controls;
            for (const char* name : {"title", "make", "width", "height", "title_label", "width_label", "height_label",
                                     "preview_area", "play", "close", "save", "width_spin", "height_spin"})
                controls << d.get<QWidget>(name);
            for (QWidget* w : controls) {
                QVERIFY2(d.dialog.rect().contains(w->geometry()), w->objectName().toLatin1());
                // Every text a button or label shows fits it.
                QStringList shown;
                if (auto* b = qobject_cast<QPushButton*>(w))
                    shown = {b->text(), ui_text(texts::CANCEL), ui_text(texts::STOP)};
                if (auto* l = qobject_cast<QLabel*>(w))
                    shown = {l->text()};
                if (w->objectName() != QLatin1String("make") && w->objectName() != QLatin1String("play"))
                    shown = shown.mid(0, 1);
                for (const QString& text : shown)
                    QVERIFY2(w->fontMetrics().horizontalAdvance(text) <= w->width(), qPrintable(w->objectName() + ": " + text));
                for (QWidget* other : controls)
                    QVERIFY2(w == other || !w->geometry().intersects(other->geometry()),
                             qPrintable(w->objectName() + " overlaps " + other->objectName()));
            }
            if (size.width() > 1000)
                QVERIFY(d.get<QWidget>("preview_area")->width() > 1000);
        }
    }
};

QTEST_MAIN(FrontendTest)
#include "frontend_test.moc"
