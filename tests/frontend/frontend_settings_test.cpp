// What the dialog remembers between starts, without a window; the test runs
// in a home of its own.
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "contract.h"
#include "dialog_settings.h"
#include "texts.h"

class FrontendSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("kavro"));
        QCoreApplication::setApplicationName(QStringLiteral("kavromail"));
        // It clears the settings: never the user's.
        QVERIFY2(QDir::homePath().startsWith(QDir::tempPath()), "runs only in a home of its own");
    }
    void init() { QSettings().clear(); }

    void firstStart()
    {
        const DialogSettings fresh = DialogSettings::load();
        QCOMPARE(fresh.title, QString::fromUtf8(texts::INITIAL_TITLE));
        QCOMPARE(fresh.frame_width, 0);
        QVERIFY(fresh.save_folder.isEmpty());
    }

    // A size is remembered only while the fields hold one Make accepts; the
    // title always is.
    void movie_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("remembered");
        QTest::newRow("in range") << 320 << 240 << 320;
        QTest::newRow("smallest") << DIALOG_MIN_WIDTH << DIALOG_MIN_HEIGHT << DIALOG_MIN_WIDTH;
        QTest::newRow("too wide") << DIALOG_MAX_WIDTH + 1 << DIALOG_MAX_HEIGHT << 200;
        QTest::newRow("too low") << DIALOG_MIN_WIDTH << DIALOG_MIN_HEIGHT - 1 << 200;
        QTest::newRow("emptied field") << 0 << 0 << 200;
    }
    void movie()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, remembered);
        DialogSettings::saveMovie(QStringLiteral("before"), 200, 150, TitleLooks());
        DialogSettings::saveMovie(QStringLiteral("カヴロ"), width, height, TitleLooks());
        const DialogSettings loaded = DialogSettings::load();
        QCOMPARE(loaded.title, QStringLiteral("カヴロ"));
        QCOMPARE(loaded.frame_width, remembered);
    }

    // The looks are read as the renderer's options read them, in either
    // case; what names no colour of its kind is the default.
    void looks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background");
        QTest::addColumn<uint>("text_read");
        QTest::addColumn<uint>("background_read");
        QTest::newRow("none stored") << QString() << QString() << 0xFFFFFFu << 0x000000u;
        QTest::newRow("as written") << "#ffd700" << "#000080" << 0xFFD700u << 0x000080u;
        QTest::newRow("short form and names") << "#ABC" << "Navy" << 0xAABBCCu << 0x000080u;
        QTest::newRow("transparent") << "red" << "TRANSPARENT" << 0xFF0000u << uint(TRANSPARENT_BACKGROUND);
        QTest::newRow("no text is transparent") << "transparent" << "#12345" << 0xFFFFFFu << 0x000000u;
    }
    void looks()
    {
        QFETCH(QString, text);
        QFETCH(QString, background);
        QFETCH(uint, text_read);
        QFETCH(uint, background_read);
        QSettings settings;
        if (!text.isNull())
            settings.setValue(QStringLiteral("movie/text_colour"), text);
        if (!background.isNull())
            settings.setValue(QStringLiteral("movie/background"), background);
        const TitleLooks loaded = DialogSettings::load().looks;
        QCOMPARE(loaded.colours.text, text_read);
        QCOMPARE(loaded.colours.background, background_read);
        // Saved again, it reads the same.
        DialogSettings::saveMovie(QStringLiteral("x"), 320, 240, loaded);
        QVERIFY(DialogSettings::load().looks == loaded);
    }

    // A width written by hand out of range is not taken.
    void rememberedOutOfRange()
    {
        QSettings().setValue(QStringLiteral("movie/width"), DIALOG_MAX_WIDTH * 2);
        QCOMPARE(DialogSettings::load().frame_width, 0);
    }

    // Save starts where the last movie went while that folder is there, and
    // offers the type it went as.
    void folderToOffer()
    {
        QTemporaryDir chosen;
        DialogSettings::saveSaved(chosen.path(), QStringLiteral("webm"));
        QCOMPARE(DialogSettings::load().folderToOffer(), chosen.path());
        QCOMPARE(DialogSettings::load().save_format, QStringLiteral("webm"));
        chosen.remove();
        const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        QCOMPARE(DialogSettings::load().folderToOffer(), QFileInfo(videos).isDir() ? videos : QDir::homePath());
    }
};

QTEST_GUILESS_MAIN(FrontendSettingsTest)
#include "frontend_settings_test.moc"
