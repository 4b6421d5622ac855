// The dialog in a real window on an X server: Make, wait for the preview,
// play, and keep screenshots of what the screen shows.
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "frontend_support.h"
#include "movie_preview.h"
#include "title_app.h"
#include "title_dialog.h"

namespace {

// White pixels of the screen inside the preview.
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
    image.save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/") + QLatin1String(name));
    return image;
}

}  // namespace

class ScreenTest : public QObject {
    Q_OBJECT

private slots:
    void makeAndPlayInARealWindow()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        ft::WorkingFolder work(false);  // the dialog provides the font itself
        TitleDialog dialog;
        dialog.setWindowIcon(make_app_icon());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ft::ModalAnswerer answers;

        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("make")), Qt::LeftButton);
        QCOMPARE(answers.messages, QStringList());
        auto* preview = dialog.findChild<MoviePreview*>(QStringLiteral("preview"));
        QVERIFY(preview->isOpen());
        QTRY_VERIFY(preview->isVisible());
        QCOMPARE(preview->movieSize(), QSize(640, 480));
        // The area clips the movie on both sides.
        const QRect shown = preview->visibleRegion().boundingRect();
        QCOMPARE(shown.size(), QSize(640, 480).boundedTo(preview->parentWidget()->size()));
        const QRect on_screen(preview->mapToGlobal(shown.topLeft()), shown.size());
        QTest::qWait(300);
        const QImage made = grab_screen("frontend-made.png");
        QCOMPARE(white_in(made, on_screen), 0);  // the first frame is black

        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("play")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(preview->currentFrame() >= 5 + 9 + 2, 10000);  // the whole title on show
        QTest::qWait(200);
        const QImage playing = grab_screen("frontend-playing.png");
        QVERIFY(white_in(playing, on_screen) > 1000);
    }
};

QTEST_MAIN(ScreenTest)
#include "frontend_screen_test.moc"
