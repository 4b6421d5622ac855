// Where the window goes on screens of every kind: a table of screens, scale
// factors, panels and remembered places. Pure arithmetic: no screen needed.
#include <QtTest>
#include <optional>

#include "window_fit.h"

Q_DECLARE_METATYPE(std::optional<QPoint>)

class WindowFitTest : public QObject {
    Q_OBJECT

private slots:
    // Logical pixels throughout. The dialog's own sizes: the size it wants
    // for the largest movie at one pixel per device pixel, and its minimum.
    // Frames are openbox's (1, 20, 1, 5 device pixels) as Qt reports them,
    // a pixel wider at a fractional scale.
    void fitted_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<std::optional<QPoint>>("remembered");
        QTest::addColumn<QRect>("inside");

        const QSize dialog(704, 719), minimum(591, 236);
        const std::optional<QPoint> none;
        const QMargins frame(1, 20, 1, 5);
        QTest::newRow("1920x1080 at 1x: as wanted, centred")
            << QRect(0, 0, 1920, 1080) << frame << dialog << none << QRect(608, 188, 704, 719);
        QTest::newRow("1920x1080 at 1.5x: the height gives way")
            << QRect(0, 0, 1280, 720) << QMargins(2, 15, 2, 5) << dialog << none << QRect(288, 15, 704, 700);
        QTest::newRow("1920x1080 at 2x: the height gives way")
            << QRect(0, 0, 960, 540) << QMargins(1, 10, 1, 3) << dialog << none << QRect(128, 10, 704, 527);
        QTest::newRow("1366x768 with a 32 px top panel and a 48 px bottom panel")
            << QRect(0, 32, 1366, 688) << frame << dialog << none << QRect(331, 52, 704, 663);
        QTest::newRow("a second screen to the right")
            << QRect(1920, 0, 1280, 1024) << frame << dialog << none << QRect(2208, 160, 704, 719);
        QTest::newRow("remembered on screen: kept")
            << QRect(0, 0, 1920, 1080) << frame << QSize(800, 600) << std::optional(QPoint(100, 200)) << QRect(100, 200, 800, 600);
        QTest::newRow("remembered with the title bar above the top: moved down")
            << QRect(0, 0, 1920, 1080) << frame << QSize(800, 600) << std::optional(QPoint(100, -50)) << QRect(100, 20, 800, 600);
        QTest::newRow("remembered half off the right and bottom: moved in")
            << QRect(0, 0, 1920, 1080) << frame << dialog << std::optional(QPoint(1800, 500)) << QRect(1215, 356, 704, 719);
        QTest::newRow("remembered on a screen no longer there: centred")
            << QRect(0, 0, 1920, 1080) << frame << dialog << std::optional(QPoint(5000, 5000)) << QRect(608, 188, 704, 719);
        QTest::newRow("remembered larger than the screen: the whole free area")
            << QRect(0, 32, 1366, 688) << frame << QSize(3000, 3000) << std::optional(QPoint(-500, -500))
            << QRect(1, 52, 1364, 663);
    }
    void fitted()
    {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QSize, wanted);
        QFETCH(std::optional<QPoint>, remembered);
        QFETCH(QRect, inside);
        const QRect got = fit_window(available, frame, wanted, QSize(591, 236), remembered);
        QCOMPARE(got, inside);
        QVERIFY(available.contains(got.marginsAdded(frame)));
    }

    // A screen smaller than the minimum: the minimum, with the title bar
    // and the left edge on screen, where the window can be grabbed.
    void smallerThanTheMinimum()
    {
        const QMargins frame(1, 20, 1, 5);
        for (const auto& remembered : {std::optional<QPoint>(), std::optional(QPoint(300, 300))}) {
            const QRect got = fit_window(QRect(0, 24, 640, 400), frame, QSize(704, 719), QSize(700, 500), remembered);
            QCOMPARE(got, QRect(1, 44, 700, 500));
        }
    }
};

QTEST_APPLESS_MAIN(WindowFitTest)
#include "window_fit_test.moc"
