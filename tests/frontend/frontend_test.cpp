// The dialog driven as a user drives it, on the offscreen platform.
#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QTranslator>
#include <unistd.h>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "dialog_text.h"
#include "frontend_support.h"
#include "movie_preview.h"
#include "provision.h"
#include "renderer_process.h"
#include "title_app.h"
#include "title_dialog.h"
#include "up_down.h"

using ft::ModalAnswerer;
using ft::WorkingFolder;

namespace {

const QByteArray INITIAL_TITLE_UTF8 = QStringLiteral("カヴロの敵はカヴロ").toUtf8();

// A renderer that puts a movie in place as the real one does: a new file
// renamed over "temp.avi", never the old file rewritten.
QByteArray renders(const QString& movie)
{
    return "/bin/cp '" + movie.toLocal8Bit() + "' temp.avi.new && /bin/mv temp.avi.new temp.avi";
}

int white_pixels(const QImage& image)
{
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            white += image.pixel(x, y) == qRgb(255, 255, 255);
    return white;
}

// Records its arguments, NUL-separated, in "args.bin" of the working folder.
const QByteArray RECORD_ARGS = "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > args.bin";

struct Dialog {
    explicit Dialog(const QString& program_folder = QString())
    {
        if (!program_folder.isEmpty())
            dialog.setProgramFolder(program_folder);
        dialog.show();
    }
    template <typename T>
    T* get(const char* name)
    {
        T* w = dialog.findChild<T*>(QLatin1String(name));
        if (w == nullptr)
            qFatal("no control %s", name);
        return w;
    }
    QLineEdit* field(const char* name) { return get<QLineEdit>(name); }
    QPushButton* button(const char* name) { return get<QPushButton>(name); }
    MoviePreview* preview() { return get<MoviePreview>("preview"); }
    void type(const char* name, const QString& text)
    {
        QLineEdit* f = field(name);
        f->setFocus();
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Backspace);
        // ASCII from the keyboard; anything else as an input method commits it.
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(f, c.toLatin1());
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(c);
                QCoreApplication::sendEvent(f, &commit);
            }
        }
    }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    TitleDialog dialog;
};

QList<QByteArray> recorded_args()
{
    QList<QByteArray> args = ft::read_all(QStringLiteral("args.bin")).split('\0');
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    return args;
}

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

    void layoutAndKeys()
    {
        WorkingFolder work;
        Dialog d;
        QCOMPARE(d.dialog.windowTitle(), QString("Kavro Video Maker"));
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
        d.click("make");
        QCOMPARE(answers.messages, QStringList{message});
        QCOMPARE(answers.captions, QStringList{"kavromail"});
        QCOMPARE(answers.icons.value(0), QMessageBox::NoIcon);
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
        d.click("make");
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
        d.click("make");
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
            << QStringList{"99 文字", "詳細: Error:Mojisu is not correct"};
        QTest::newRow("output cannot open") << true << fails("Error:output file cannot open")
            << QStringList{"temp.avi", folder, "書き込めるフォルダ", "詳細: Error:output file cannot open"};
        QTest::newRow("output cannot write") << false << fails("Error:output file cannot write")
            << QStringList{"temp.avi", "ディスク", "詳細: Error:output file cannot write"};
        QTest::newRow("a line we do not know") << true << fails("Segmentation fault")
            << QStringList{"動画を作れませんでした。", "詳細: Segmentation fault"};
        QTest::newRow("killed without a word") << true << QByteArray("kill -9 $$") << QStringList{"動画を作れませんでした。"};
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
            d.click("make");
            QVERIFY(d.preview()->isOpen());
        }
        QFile::remove(own.filePath(QStringLiteral("kavroavi2")));
        if (!second.isEmpty())
            ft::write_fake_renderer(own.path(), second);
        d.click("make");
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

    // The real renderer's own refusal reaches the user, naming the clip it lacks.
    void realRendererFailure()
    {
        WorkingFolder work;
        Dialog d(KAVRO_BIN_DIR);
        ModalAnswerer answers;
        // Provided at start, spoilt since: a clip the folder has is used, never replaced.
        QFile clip(QStringLiteral("kavro6.wav"));
        QVERIFY(clip.open(QIODevice::WriteOnly | QIODevice::Truncate) && clip.write("no wave") == 7);
        clip.close();
        d.click("make");
        QCOMPARE(answers.messages.size(), 1);
        QVERIFY(answers.messages.first().contains(QStringLiteral("kavro6.wav")));
        QVERIFY(!answers.messages.first().contains(QStringLiteral("kavro5.wav")));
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
            provide_working_files(KAVRO_BIN_DIR);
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
        a.click("make");
        const QString a_movie = saved.filePath(QStringLiteral("a-made.avi"));
        const QString b_movie = saved.filePath(QStringLiteral("b-made.avi"));
        QVERIFY(QFile::copy(QStringLiteral("temp.avi"), a_movie));
        const QImage a_still = a.preview()->frameImage();
        b.click("make");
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
        a.click("make");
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
        d.click("make");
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
        d.click("make");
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
        QTRY_VERIFY_WITH_TIMEOUT(preview.currentFrame() >= 2, 3000);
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
        d.click("make");
        QVERIFY(d.button("save")->isEnabled());
        if (answer == QLatin1String("lost"))
            QFile::remove(QStringLiteral("temp.avi"));

        bool stayed_open = false;
        answers.on_file_dialog = [&](QFileDialog& dialog) {
            // A failed check returns early: the dialog must not stay open.
            auto cancel = qScopeGuard([&] { dialog.reject(); });
            QVERIFY(!dialog.testOption(QFileDialog::DontUseNativeDialog));  // the desktop's own where there is one
            QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(dialog.defaultSuffix(), QString("avi"));
            QCOMPARE(dialog.nameFilters(), QStringList({"AVIファイル(*.avi)", "すべてのファイル(*.*)"}));
            QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
            QCOMPARE(QFileInfo(dialog.selectedFiles().value(0)).fileName(), QString("sample.avi"));
            QCOMPARE(dialog.directory().absolutePath(), QDir(work.path()).absolutePath());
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
            QCOMPARE(QDir(target_dir.path()).entryList(QDir::Files), QStringList());
            QCOMPARE(answers.messages, QStringList());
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
        }
        QVERIFY(d.button("save")->isEnabled());
    }

    // At start the font and the clips are put into the working folder when
    // missing: the clips from the program's folder, or from ../share/kavro
    // beside it as installed.
    void provision_data()
    {
        QTest::addColumn<bool>("font_there");
        QTest::addColumn<QString>("clips_in");  // under the program's prefix: "bin", "share/kavro" or nowhere ""
        QTest::newRow("nothing there, build tree") << false << "bin";
        QTest::newRow("nothing there, installed") << false << "share/kavro";
        QTest::newRow("a font already there is kept") << true << "bin";
        QTest::newRow("clips nowhere") << false << "";
    }
    void provision()
    {
        QFETCH(bool, font_there);
        QFETCH(QString, clips_in);
        WorkingFolder work(false);
        if (font_there)
            ft::write_all(QStringLiteral("msmincho.ttc"), "my font");
        QTemporaryDir prefix;
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")) && QDir(prefix.path()).mkpath(QStringLiteral("share/kavro")));
        if (!clips_in.isEmpty())
            for (const char* clip : {"kavro5.wav", "kavro6.wav"})
                QVERIFY(QFile::copy(QStringLiteral(KAVRO_DATA_DIR "/") + QLatin1String(clip),
                                    QDir(prefix.filePath(clips_in)).filePath(QLatin1String(clip))));
        const Provision provided = provide_working_files(prefix.filePath(QStringLiteral("bin")));
        QVERIFY(provided.folder_writable);
        QVERIFY(provided.font_found);
        const QString font = find_japanese_font();
        QCOMPARE(QFileInfo(font).canonicalFilePath(), QFileInfo(QStringLiteral(KAVRO_TEST_FONT)).canonicalFilePath());
        QCOMPARE(ft::read_all(QStringLiteral("msmincho.ttc")), font_there ? QByteArray("my font") : ft::read_all(font));
        for (const char* clip : {"kavro5.wav", "kavro6.wav"})
            QCOMPARE(QFile::exists(QLatin1String(clip)), !clips_in.isEmpty());
        if (clips_in.isEmpty()) {
            QCOMPARE(provided.clips_missing, QStringList({"kavro5.wav", "kavro6.wav"}));
            return;
        }
        QCOMPARE(provided.clips_missing, QStringList());
        for (const char* clip : {"kavro5.wav", "kavro6.wav"})
            QCOMPARE(ft::read_all(QLatin1String(clip)), ft::read_all(QStringLiteral(KAVRO_DATA_DIR "/") + QLatin1String(clip)));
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
        if (expected == "none") {
            QVERIFY(!QFile::exists(QStringLiteral("msmincho.ttc")));
            QVERIFY(d.dialog.startupMessage().contains(QStringLiteral("fonts-ipafont-mincho")));
            QTRY_COMPARE(answers.messages, QStringList{d.dialog.startupMessage()});
            return;
        }
        QCOMPARE(ft::read_all(QStringLiteral("msmincho.ttc")), ft::read_all(QString::fromLocal8Bit(expected)));
        QCOMPARE(d.dialog.startupMessage(), QString());
        d.type("title", QStringLiteral("明朝"));
        d.type("width", QStringLiteral("160"));
        d.click("make");
        QCOMPARE(answers.messages, QStringList());
        QVERIFY(d.preview()->isOpen());
        QVERIFY(white_pixels(d.preview()->frameImage()) > 0);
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
};

QTEST_MAIN(FrontendTest)
#include "frontend_test.moc"
