// The dialog in a real window on an X server, as a user sees it: Make at
// the smallest and largest size, the size fields, a failure message, and a
// title beyond Shift_JIS while it plays. Screenshots are kept.
#include <QGuiApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QtTest>

#include "frontend_support.h"
#include "movie_preview.h"
#include "provision.h"
#include "ui_fonts.h"
#include "app_icon.h"
#include "title_app.h"
#include "title_dialog.h"

namespace {

// White pixels of the screen inside rect.
int white_in(const QImage& screen, const QRect& rect)
{
    int white = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            white += screen.pixel(x, y) == qRgb(255, 255, 255);
    return white;
}

QImage grab_screen(const char* name)
{
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    QDir().mkpath(QStringLiteral(KAVRO_SCREENSHOT_DIR));
    const qreal scale = QGuiApplication::primaryScreen()->devicePixelRatio();
    const QString prefix = QLocale().name() + QLatin1Char('-') + (scale > 1 ? QStringLiteral("x%1-").arg(scale) : QString());
    image.save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/") + prefix + QLatin1String(name));
    return image;
}

struct Window {
    Window()
    {
        dialog.setWindowIcon(app_icon());
        dialog.show();
    }
    QLineEdit* field(const char* name) { return dialog.findChild<QLineEdit*>(QLatin1String(name)); }
    void type(const char* name, const QString& text)
    {
        field(name)->selectAll();
        field(name)->insert(text);  // as typed: the field reports the edit
    }
    void click(const char* name) { QTest::mouseClick(dialog.findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton); }
    void make()
    {
        click("make");
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isMaking(), 60000);
    }
    MoviePreview* preview() { return dialog.findChild<MoviePreview*>(QStringLiteral("preview")); }
    // In the screenshot's pixels, which are device pixels on a scaled screen.
    QRect onScreen(const QWidget* w, QRect r = QRect())
    {
        if (r.isNull())
            r = w->rect();
        const qreal scale = w->devicePixelRatioF();
        const QPoint at = w->mapToGlobal(r.topLeft());
        return QRect(qRound(at.x() * scale), qRound(at.y() * scale), qRound(r.width() * scale), qRound(r.height() * scale));
    }
    TitleDialog dialog;
};

}  // namespace

class ScreenTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_xdg;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            qputenv(xdg, QFile::encodeName(m_xdg.filePath(QLatin1String(xdg))));
        // The language the program itself would choose here.
        install_translations(*QCoreApplication::instance(), choose_ui_locale(QLocale::system(), can_draw_japanese()));
    }
    void init() { QSettings().clear(); }

    // What the window shows between Makes: the preview out of date, a Make
    // in progress, and the smallest window.
    void statesOnScreen()
    {
        if (!can_draw_japanese())
            QSKIP("no Japanese font: the renderer can make nothing");
        ft::WorkingFolder work(false);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.dialog));
        ft::ModalAnswerer answers;
        w.type("title", QStringLiteral("AB"));
        w.type("width", QStringLiteral("320"));
        w.make();
        QCOMPARE(answers.messages, QStringList());
        w.type("title", QStringLiteral("ABC"));
        QTest::qWait(300);
        const QImage stale = grab_screen("out-of-date.png");
        const QRect shown = w.onScreen(w.preview());
        QCOMPARE(white_in(stale, shown), 0);  // dimmed
        const auto* note = w.dialog.findChild<QLabel*>(QStringLiteral("out_of_date_note"));
        QVERIFY(note->isVisible() && note->text().contains(QStringLiteral("AB")));

        QTemporaryDir slow;
        ft::write_fake_renderer(slow.path(), "sleep 20");
        w.dialog.setProgramFolder(slow.path());
        w.click("make");
        QVERIFY(w.dialog.isMaking());
        QTest::qWait(500);  // the busy bar moves meanwhile
        grab_screen("making.png");
        w.click("make");  // Cancel
        QVERIFY(!w.dialog.isMaking());

        w.dialog.resize(w.dialog.minimumSize());
        QTest::qWait(500);
        grab_screen("minimum-size.png");
        for (const char* name : {"title", "make", "width", "height", "play", "close", "save"})
            QVERIFY(w.dialog.rect().contains(w.dialog.findChild<QWidget*>(QLatin1String(name))->geometry()));
    }

    // After Make the title shows as a still, the whole movie inside the
    // area's sunken border; the border is left as it was.
    void makeShowsTheTitle_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("shot");
        QTest::newRow("160 x 120") << "160" << "made-160x120.png";
        QTest::newRow("640 x 480") << "640" << "made-640x480.png";
    }
    void makeShowsTheTitle()
    {
        QFETCH(QString, width);
        QFETCH(QString, shot);
        ft::WorkingFolder work(false);  // the renderer finds the font itself
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.dialog));
        ft::ModalAnswerer answers;
        const QFrame* area = w.dialog.findChild<QFrame*>(QStringLiteral("preview_area"));
        QTest::qWait(200);
        const QImage before = grab_screen("before-make.png");
        w.type("width", width);
        w.make();
        QCOMPARE(answers.messages, QStringList());
        QTRY_VERIFY(w.preview()->isVisible());
        QTest::qWait(300);
        const QImage made = grab_screen(shot.toLatin1().constData());
        const QRect shown = w.onScreen(w.preview());
        const QRect inside = w.onScreen(area, area->contentsRect());
        QVERIFY(inside.contains(shown));
        QVERIFY(white_in(made, shown) > 100);
        // Where the movie fits, each of its pixels is one screen pixel (at
        // 1.5 scale the view may reach half a screen pixel further).
        const QSize movie = w.preview()->movieSize();
        if (movie.width() <= inside.width() && movie.height() <= inside.height()) {
            QVERIFY2(qAbs(shown.width() - movie.width()) <= 1 && qAbs(shown.height() - movie.height()) <= 1,
                     qPrintable(QStringLiteral("%1x%2 on screen").arg(shown.width()).arg(shown.height())));
            const QImage frame = w.preview()->frameImage().convertToFormat(QImage::Format_RGB32);
            QImage region = made.copy(QRect(shown.topLeft(), movie));
            region.setDevicePixelRatio(1);
            QCOMPARE(region, frame);
        }
        // The border: every pixel of the area outside its contents as before.
        const QRect outer = w.onScreen(area);
        for (int y = outer.top(); y <= outer.bottom(); ++y)
            for (int x = outer.left(); x <= outer.right(); ++x)
                if (!inside.contains(x, y))
                    QVERIFY2(made.pixel(x, y) == before.pixel(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }

    // Without a Japanese font the window and the message that asks for one
    // are in English, whatever the locale.
    void noJapaneseFont()
    {
        if (can_draw_japanese())
            QSKIP("a Japanese font is installed");
        ft::WorkingFolder work(false);
        ft::ModalAnswerer answers;
        bool grabbed = false;
        answers.on_message_box = [&](QMessageBox& box) {
            if (QTest::qWaitForWindowExposed(&box)) {
                QTest::qWait(300);
                grab_screen("no-japanese-font.png");
                grabbed = true;
            }
        };
        Window w;
        QTRY_COMPARE(answers.messages.size(), 1);
        QVERIFY(grabbed);
        QVERIFY(answers.messages.first().startsWith(QStringLiteral("No Japanese font was found.")));
        QCOMPARE(w.dialog.windowTitle(), QString("Kavro Video Maker"));
    }

    void sizeFieldsTellTheTruth()
    {
        ft::WorkingFolder work;
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.dialog));
        w.field("width")->setFocus();
        w.field("width")->selectAll();
        QTest::keyClicks(w.field("width"), QStringLiteral("320"));
        QCOMPARE(w.field("height")->text(), QString("240"));
        QTest::qWait(200);
        grab_screen("width-320.png");
    }

    void failureIsExplained()
    {
        ft::WorkingFolder work(false);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.dialog));
        ft::ModalAnswerer answers;
        ft::write_all(QStringLiteral("kavro6.wav"), "no wave");  // a clip the folder has is used, never replaced
        bool grabbed = false;
        answers.on_message_box = [&](QMessageBox& box) {
            if (QTest::qWaitForWindowExposed(&box)) {
                QTest::qWait(300);
                grab_screen("failure-message.png");
                grabbed = true;
            }
        };
        w.make();
        QTRY_COMPARE(answers.messages.size(), 1);
        QVERIFY(grabbed);
        QVERIFY(answers.messages.first().contains(QStringLiteral("kavro6.wav")));
    }

    // A title Shift_JIS cannot hold, made and played.
    void playsATitleBeyondShiftJis()
    {
        ft::WorkingFolder work(false);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.dialog));
        ft::ModalAnswerer answers;
        w.type("title", QStringLiteral("Ça va ☺"));
        w.type("width", QStringLiteral("640"));
        w.make();
        QCOMPARE(answers.messages, QStringList());
        QVERIFY(w.preview()->isOpen());
        w.click("play");
        QTRY_VERIFY_WITH_TIMEOUT(w.preview()->currentFrame() >= 5 + 7 + 2, 10000);  // the whole title on show
        QTest::qWait(200);
        const QImage playing = grab_screen("playing-ca-va.png");
        QVERIFY(white_in(playing, w.onScreen(w.preview())) > 1000);
    }
};

QTEST_MAIN(ScreenTest)
#include "frontend_screen_test.moc"
