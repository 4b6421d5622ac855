// The dialog driven as a user drives it, on the offscreen platform.
#include <QFrame>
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
#include "title_dialog.h"
#include "up_down.h"

using ft::ModalAnswerer;
using ft::WorkingFolder;

namespace {

const QByteArray INITIAL_TITLE_CP932 = QByteArray::fromHex("834a8394838d82cc934782cd834a8394838d");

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
    QString m_movie;  // a real 160 x 120 movie of "AB"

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
    }

    void coupling_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("width 320") << "width" << "320" << 320 << 240;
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
        d.type(field.toLatin1().constData(), typed);
        QCOMPARE(d.dialog.frameWidth(), width);
        QCOMPARE(d.dialog.frameHeight(), height);
        // The other field keeps its old text; the members decide.
        const char* other = field == QLatin1String("width") ? "height" : "width";
        QCOMPARE(d.field(other)->text(), QString(field == QLatin1String("width") ? "480" : "640"));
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
        if (field == QLatin1String("width"))
            d.type("height", QStringLiteral("1"));  // the spinner's step must decide the members again
        else
            d.type("width", QStringLiteral("1"));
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

        // Enter and Esc neither close the dialog nor make a movie.
        ft::write_fake_renderer(work.path(), "touch ran");
        d.dialog.setProgramFolder(work.path());
        for (QWidget* target : {static_cast<QWidget*>(d.field("title")), static_cast<QWidget*>(d.button("make")),
                                static_cast<QWidget*>(&d.dialog)})
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
                QTest::keyClick(target, key);
        QCoreApplication::processEvents();
        QVERIFY(d.dialog.isVisible());
        QVERIFY(!QFile::exists(QStringLiteral("ran")));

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
        const QString kana30(30, QChar(0x30AB));  // カ: two bytes
        QTest::newRow("61 ASCII") << ascii60 + "b" << ascii60;
        QTest::newRow("31 double-byte") << kana30 + QChar(0x30AB) << kana30;
        QTest::newRow("59 + one double-byte") << ascii60.left(59) + QChar(0x30AB) << ascii60.left(59);
        QTest::newRow("half-width kana count one byte") << QString(60, QChar(0xFF76)) << QString(60, QChar(0xFF76));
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
        QTest::newRow("Hangul has no CP932 form") << "title" << "한글" << title;
        QTest::newRow("emoji has no CP932 form") << "title" << "A\U0001F600" << title;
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
        QTest::newRow("initial title at 640 x 480") << QString() << QString() << INITIAL_TITLE_CP932 << QByteArray("640x480");
        // ソ and 表 end in 0x5C; the space, backslash and quote stay inside the one argument.
        QTest::newRow("spaces, 0x5C and quotes") << "ソ 表\\\"x" << "320" << QByteArray::fromHex("835c20955c5c2278")
                                                  << QByteArray("320x240");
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
        QCOMPARE(recorded_args(), (QList<QByteArray>{"-o", "temp.avi", "-m", title_bytes, "-s", size}));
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
            ft::write_fake_renderer(own.path(), "echo own > ran");
        if (on_path)
            ft::write_fake_renderer(path_dir.path(), "echo path > ran");
        const QByteArray saved_path = qgetenv("PATH");
        qputenv("PATH", path_dir.path().toLocal8Bit());
        Dialog d(own.path());
        ModalAnswerer answers;
        d.click("make");
        qputenv("PATH", saved_path);
        QCOMPARE(QString::fromLatin1(ft::read_all(QStringLiteral("ran")).trimmed()), ran);
        QCOMPARE(answers.messages, ran.isEmpty() ? QStringList{"エラー"} : QStringList());
        QCOMPARE(d.button("play")->isEnabled(), !ran.isEmpty());
    }

    // A renderer that fails or cannot be started: its message shown, nothing
    // opened, Play and Save as they were.
    void failedMake_data()
    {
        QTest::addColumn<bool>("made_before");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("message");
        const QByteArray fails = "echo 'Error:wave file cannot open'; exit 1";
        QTest::newRow("fails, first Make") << false << fails << "Error:wave file cannot open";
        QTest::newRow("fails after a good Make") << true << fails << "Error:wave file cannot open";
        QTest::newRow("killed without a word") << true << QByteArray("kill -9 $$") << "エラー";
        QTest::newRow("missing after a good Make") << true << QByteArray() << "エラー";
    }
    void failedMake()
    {
        QFETCH(bool, made_before);
        QFETCH(QByteArray, second);
        QFETCH(QString, message);
        WorkingFolder work;
        QTemporaryDir own;
        Dialog d(own.path());
        ModalAnswerer answers;
        const QByteArray saved_path = qgetenv("PATH");
        qputenv("PATH", own.path().toLocal8Bit());
        if (made_before) {
            ft::write_fake_renderer(own.path(), "/bin/cp '" + m_movie.toLocal8Bit() + "' temp.avi");  // PATH is ours here
            d.click("make");
            QVERIFY(d.preview()->isOpen());
        }
        QFile::remove(own.filePath(QStringLiteral("kavroavi2")));
        if (!second.isEmpty())
            ft::write_fake_renderer(own.path(), second);
        d.click("make");
        qputenv("PATH", saved_path);
        QCOMPARE(answers.messages, QStringList{message});
        QVERIFY(!d.preview()->isOpen());
        QCOMPARE(d.button("play")->isEnabled(), made_before);
        QCOMPARE(d.button("save")->isEnabled(), made_before);
    }

    // The real renderer's own refusal reaches the user; no movie is opened.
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
        QCOMPARE(answers.messages, QStringList{"Error:wave file cannot open"});
        QVERIFY(!QFile::exists(QStringLiteral("temp.avi")));
        QVERIFY(!d.preview()->isOpen());
        QVERIFY(!d.button("play")->isEnabled() && !d.button("save")->isEnabled());
    }

    // Two real Makes in a row: the second movie replaces the first in the
    // preview, which sits centred at the movie's size and shows its frames.
    void makeTwiceWithTheRealRenderer()
    {
        WorkingFolder work;
        Dialog d(KAVRO_BIN_DIR);
        ModalAnswerer answers;
        d.type("width", QStringLiteral("320"));
        d.click("make");
        QCOMPARE(answers.messages, QStringList());
        QVERIFY(d.preview()->isOpen());
        QCOMPARE(d.preview()->frameCount(), 9 + 30);
        QVERIFY(d.button("play")->isEnabled() && d.button("save")->isEnabled());

        d.type("title", QStringLiteral("AB"));
        d.type("height", QStringLiteral("150"));  // 200 x 150
        d.click("make");
        QCOMPARE(answers.messages, QStringList());
        QVERIFY(d.preview()->isOpen());
        QCOMPARE(d.preview()->frameCount(), 2 + 30);
        QCOMPARE(d.preview()->movieSize(), QSize(200, 150));
        const QFrame* area = d.get<QFrame>("preview_area");
        QCOMPARE(d.preview()->geometry(), QRect((area->width() - 200) / 2, (area->height() - 150) / 2, 200, 150));
        QCOMPARE(d.preview()->parentWidget(), area);
        QVERIFY(d.preview()->isVisible());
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
        preview.closeMovie();
        QVERIFY(!preview.isOpen());
        QVERIFY(preview.frameImage().isNull());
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

    void previewTruncatedMovie()
    {
        WorkingFolder work;
        const QByteArray movie = ft::read_all(m_movie);
        MoviePreview preview(nullptr);
        for (qsizetype size = 0; size < movie.size(); size += movie.size() / 97) {
            ft::write_all(QStringLiteral("cut.avi"), movie.left(size));
            if (preview.openMovie(QStringLiteral("cut.avi"))) {
                for (int i = 0; i < preview.frameCount(); ++i)
                    QVERIFY(preview.showFrame(i));
            }
        }
    }

    // Save: the dialog's proposal, Cancel, a copy, an overwrite, a failure.
    void save_data()
    {
        QTest::addColumn<QString>("answer");  // cancel, new, overwrite, lost
        QTest::newRow("cancel copies nothing") << "cancel";
        QTest::newRow("copy to a new file") << "new";
        QTest::newRow("replace an existing file") << "overwrite";
        QTest::newRow("a failed copy is reported") << "lost";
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
        ft::write_fake_renderer(own.path(), "cp '" + m_movie.toLocal8Bit() + "' temp.avi");
        Dialog d(own.path());
        ModalAnswerer answers;
        d.click("make");
        QVERIFY(d.button("save")->isEnabled());
        if (answer == QLatin1String("lost"))
            QFile::remove(QStringLiteral("temp.avi"));

        answers.on_file_dialog = [&](QFileDialog& dialog) {
            // A failed check returns early: the dialog must not stay open.
            auto cancel = qScopeGuard([&] { dialog.reject(); });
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
            dialog.setDirectory(target_dir.path());
            // Typed over the proposal, as a user does; the suffix is added.
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name != nullptr);
            name->setText(QStringLiteral("mine"));
            cancel.dismiss();
            static_cast<QDialog&>(dialog).accept();  // QFileDialog::accept, as its Save button does
        };
        d.click("save");
        QTRY_COMPARE(answers.file_dialogs, 1);
        QCOMPARE(QDir::currentPath(), QDir(work.path()).absolutePath());
        if (answer == QLatin1String("cancel")) {
            QCOMPARE(QDir(target_dir.path()).entryList(QDir::Files), QStringList());
            QCOMPARE(answers.messages, QStringList());
        } else if (answer == QLatin1String("lost")) {
            QCOMPARE(answers.messages.size(), 1);
            QVERIFY(answers.messages.first().startsWith(QStringLiteral("ファイルを保存できませんでした。\n")));
            QVERIFY2(answers.messages.first().contains(target), qPrintable(answers.messages.first()));
        } else {
            QCOMPARE(ft::read_all(target), ft::read_all(m_movie));
            // Replacing asks first (answered Yes); a new file asks nothing.
            QCOMPARE(answers.messages.size(), answer == QLatin1String("overwrite") ? 1 : 0);
        }
        QVERIFY(d.button("save")->isEnabled());
    }

    // At start the font and the clips are put into the working folder when missing.
    void provision_data()
    {
        QTest::addColumn<bool>("font_there");
        QTest::newRow("nothing there") << false;
        QTest::newRow("a font already there is kept") << true;
    }
    void provision()
    {
        QFETCH(bool, font_there);
        WorkingFolder work(false);
        if (font_there)
            ft::write_all(QStringLiteral("msmincho.ttc"), "my font");
        Dialog d(KAVRO_BIN_DIR);
        const QString mincho = find_mincho_font();
        QCOMPARE(QFileInfo(mincho).canonicalFilePath(), QFileInfo(QStringLiteral(KAVRO_TEST_FONT)).canonicalFilePath());
        QCOMPARE(ft::read_all(QStringLiteral("msmincho.ttc")), font_there ? QByteArray("my font") : ft::read_all(mincho));
        for (const char* clip : {"kavro5.wav", "kavro6.wav"})
            QCOMPARE(ft::read_all(QLatin1String(clip)), ft::read_all(QStringLiteral(KAVRO_DATA_DIR "/") + QLatin1String(clip)));
    }
};

QTEST_MAIN(FrontendTest)
#include "frontend_test.moc"
