// What the dialog finds and brings back at start: the working folder, the
// font and clips it provides, a folder it cannot write to, and what was
// remembered from the last start.
#include <sys/stat.h>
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
using ft::white_pixels;

class FrontendStartTest : public ft::DialogTestCase {
    Q_OBJECT

private slots:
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
};

QTEST_MAIN(FrontendStartTest)
#include "frontend_start_test.moc"
