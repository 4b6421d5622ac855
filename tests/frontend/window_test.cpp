// The window as a desktop app: its fonts, the About box, its icon, its
// remembered place, and the movie and folder left behind at Close. Offscreen.
#include <sys/file.h>
#include <unistd.h>

#include <QAction>
#include <QFrame>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QMenu>
#include <QtTest>

#include "about_box.h"
#include "app_icon.h"
#include "contract.h"
#include "frontend_support.h"
#include "open_windows.h"
#include "title_dialog.h"
#include "ui_fonts.h"
#include "window_placement.h"
#include "working_folder.h"

namespace {

// Families no text should be drawn in, whatever fontconfig offers.
bool symbol_or_maths(const QString& family)
{
    return family.contains(QLatin1String("math"), Qt::CaseInsensitive) ||
           family.contains(QLatin1String("symbol"), Qt::CaseInsensitive) ||
           !QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin);
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_xdg;

private slots:
    void initTestCase()
    {
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            qputenv(xdg, QFile::encodeName(m_xdg.filePath(QLatin1String(xdg))));
        QCoreApplication::setOrganizationName(QStringLiteral("kavro"));
        QCoreApplication::setApplicationName(QStringLiteral("kavromail"));
        QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    }
    void init() { QSettings().clear(); }

    // Every language but Japanese is drawn in the desktop's own font; the
    // Japanese one where a font can draw it, else the desktop's too (run
    // also with fontconfig seeing no Japanese font). Never a symbol or maths
    // font, whose backslash or dots are something else.
    void uiFont_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
        QTest::newRow("Japanese") << QLocale(QLocale::Japanese, QLocale::Japan);
    }
    void uiFont()
    {
        QFETCH(QLocale, locale);
        const QFont font = ui_font(locale);
        const QString japanese = find_ui_font_family();
        qInfo("%s: %s, drawn in %s; the Japanese UI font: %s", qPrintable(locale.name()), qPrintable(font.family()),
              qPrintable(QFontInfo(font).family()), japanese.isEmpty() ? "none" : qPrintable(japanese));
        if (locale.language() == QLocale::Japanese && !japanese.isEmpty()) {
            QCOMPARE(font.family(), japanese);
            QVERIFY(QFontDatabase::writingSystems(QFontInfo(font).family()).contains(QFontDatabase::Japanese));
        } else {
            QCOMPARE(font, QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        }
        QVERIFY2(!symbol_or_maths(QFontInfo(font).family()), qPrintable(QFontInfo(font).family()));
        if (!japanese.isEmpty())
            QVERIFY2(!symbol_or_maths(japanese), qPrintable(japanese));
    }

    void dialogUsesTheFontOfItsLanguage()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        TitleDialog dialog;
        QLocale::setDefault(before);
        QCOMPARE(dialog.font().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("title"))->font().family(), dialog.font().family());
    }

    // The Help button's menu: the keys and help (also F1, from anywhere in
    // the window), and the About box naming the version, our licence and
    // each library with its licence. Neither moves the focus.
    void helpAndAbout()
    {
        ft::WorkingFolder work;
        TitleDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QWidget* focus = dialog.focusWidget();
        QVERIFY(focus != nullptr);
        ft::ModalAnswerer answers;
        QTest::keyClick(&dialog, Qt::Key_F1);
        QTRY_COMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages.first(), help_text());
        QVERIFY(help_text().contains(QLatin1String("Ctrl+S")));

        auto* help = dialog.findChild<QPushButton*>(QStringLiteral("help"));
        QVERIFY(help != nullptr && help->isVisible() && help->menu() != nullptr);
        QStringList names;
        for (const QAction* a : help->menu()->actions())
            names << a->objectName();
        QCOMPARE(names, QStringList({"help_keys", "", "about"}));
        QCOMPARE(help->menu()->actions().first()->shortcut(), QKeySequence(QKeySequence::HelpContents));
        help->menu()->findChild<QAction*>(QStringLiteral("about"))->trigger();
        QTRY_COMPARE(answers.messages.size(), 2);
        QCOMPARE(answers.captions.last(), about_caption());
        const QString text = answers.messages.last();
        for (const char* expected : {"9.8.7", "MIT", "Qt", "LGPL 3", "FreeType", "FTL", "GPL 2", "fontconfig", "libsndfile",
                                     "LGPL 2.1", "soxr"})
            QVERIFY2(text.contains(QLatin1String(expected)), expected);
        QVERIFY(text.contains(QLatin1String("soxr: GNU LGPL 2.1")));
        QCOMPARE(dialog.focusWidget(), focus);
    }

    // The installed theme's icon where there is one; else every size shipped.
    void windowIcon()
    {
        const QIcon built_in = app_icon();
        QVERIFY(!built_in.isNull());
        const QList<QSize> sizes = built_in.availableSizes();
        for (const int size : {16, 32, 48, 128, 256})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));

        QTemporaryDir themes;
        const QString folder = themes.filePath(QStringLiteral("hicolor/48x48/apps"));
        QVERIFY(QDir().mkpath(folder));
        ft::write_all(themes.filePath(QStringLiteral("hicolor/index.theme")),
                      "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
        QImage red(48, 48, QImage::Format_RGB32);  // unlike the one built in
        red.fill(Qt::red);
        QVERIFY(red.save(folder + QStringLiteral("/") + QLatin1String(APP_ID) + QStringLiteral(".png")));
        const QStringList paths = QIcon::themeSearchPaths();
        const QString theme = QIcon::themeName();
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        const QImage themed = app_icon().pixmap(48).toImage();  // looked up again once the paths change
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(theme);
        QCOMPARE(themed.pixel(24, 24), QColor(Qt::red).rgb());
        QVERIFY(built_in.pixmap(48).toImage().pixel(24, 24) != QColor(Qt::red).rgb());
    }

    // A fresh start: the window within the screen's free area, every
    // control on it; where the screen has room, the preview area holds the
    // largest movie at one pixel per device pixel. (Run on screens of
    // several sizes and scales.)
    void firstStart()
    {
        ft::WorkingFolder work;
        TitleDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QScreen* screen = dialog.screen();
        const QRect free = screen->availableGeometry();
        qInfo("screen %dx%d at %g: window %dx%d at %d,%d", free.width(), free.height(), screen->devicePixelRatio(), dialog.width(),
              dialog.height(), dialog.x(), dialog.y());
        QVERIFY(free.contains(dialog.frameGeometry()));
        for (const char* name : {"title", "make", "width", "height", "play", "close", "save", "width_spin", "height_spin"})
            QVERIFY2(dialog.rect().contains(dialog.findChild<QWidget*>(QLatin1String(name))->geometry()), name);
        const QSize inside = dialog.findChild<QFrame*>(QStringLiteral("preview_area"))->contentsRect().size();
        const qreal ratio = screen->devicePixelRatio();
        if (free.height() * ratio >= 1000)  // room for the movie and the controls below it
            QVERIFY(inside.width() * ratio >= 640 && inside.height() * ratio >= 480);
        // Centred.
        QVERIFY(std::abs(dialog.frameGeometry().center().x() - free.center().x()) <= 1);
    }

    // A remembered size and place that no longer fit are fitted as the
    // window shows; what it is left at is remembered at Close.
    void rememberedPlaceFitted_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("position");
        QTest::newRow("larger than the screen") << QSize(5000, 4000) << QPoint(10, 10);
        QTest::newRow("off the screen") << QSize(600, 300) << QPoint(-3000, 9000);
        QTest::newRow("title bar above the top") << QSize(600, 300) << QPoint(40, -100);
    }
    void rememberedPlaceFitted()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, position);
        ft::WorkingFolder work;
        {
            QSettings settings;
            settings.setValue(QLatin1String(WindowPlacement::KEY_SIZE), size);
            settings.setValue(QLatin1String(WindowPlacement::KEY_POSITION), position);
        }
        TitleDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect free = dialog.screen()->availableGeometry();
        QVERIFY2(free.contains(dialog.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(dialog.x()).arg(dialog.y()).arg(dialog.width()).arg(dialog.height())));
        QVERIFY(dialog.width() >= dialog.minimumWidth() && dialog.height() >= dialog.minimumHeight());
        dialog.setGeometry(QRect(free.topLeft() + QPoint(7, 9), dialog.minimumSize() + QSize(11, 13)));
        dialog.close();
        const QSettings settings;
        QCOMPARE(settings.value(QLatin1String(WindowPlacement::KEY_SIZE)).toSize(), dialog.minimumSize() + QSize(11, 13));
        QCOMPARE(settings.value(QLatin1String(WindowPlacement::KEY_POSITION)).toPoint(), free.topLeft() + QPoint(7, 9));
    }

    // A second window steps down and to the right of the first, a third of
    // both; one opened after the first closed takes its place again. A
    // window whose process died is forgotten.
    void windowsCascade()
    {
        ft::WorkingFolder work;
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/kavromail-windows";
        QVERIFY(QDir().mkpath(folder));
        ft::write_all(folder + "/99999-0", "0 0\n");  // unlocked: its window is gone
        auto shown = [](TitleDialog& d) {
            d.show();
            return QTest::qWaitForWindowExposed(&d);
        };
        TitleDialog first, second, third;
        QVERIFY(shown(first));
        QVERIFY(shown(second));
        QVERIFY(shown(third));
        const QPoint step = second.pos() - first.pos();
        QVERIFY2(step.x() > 0 && step.x() == step.y(), qPrintable(QStringLiteral("%1,%2").arg(step.x()).arg(step.y())));
        QCOMPARE(third.pos(), second.pos() + step);
        QVERIFY(!QFile::exists(folder + "/99999-0"));
        const QPoint where = first.pos();
        first.close();
        TitleDialog fourth;
        QVERIFY(shown(fourth));
        QCOMPARE(fourth.pos(), where);
    }

    // At Close the movie goes from our own folder, and only from there.
    void movieAtClose_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("through_link");
        QTest::addColumn<bool>("removed");
        QTest::newRow("our own folder") << true << false << true;
        QTest::newRow("our own folder, named through a link") << true << true << true;
        QTest::newRow("a folder the user chose") << false << false << false;
    }
    void movieAtClose()
    {
        QFETCH(bool, own);
        QFETCH(bool, through_link);
        QFETCH(bool, removed);
        QTemporaryDir root;
        const QString cache = root.filePath(QStringLiteral("cache/kavro"));
        const QString chosen = root.filePath(QStringLiteral("chosen"));
        QVERIFY(QDir().mkpath(cache) && QDir().mkpath(chosen));
        const QString folder = own ? cache : chosen;
        ft::write_all(QDir(folder).filePath(QLatin1String(MOVIE_FILE_NAME)), "RIFF");
        QString current = folder;
        if (through_link) {
            current = root.filePath(QStringLiteral("link"));
            QVERIFY(QFile::link(folder, current));
        }
        QCOMPARE(remove_own_movie(current, cache), removed);
        QCOMPARE(QFileInfo::exists(QDir(folder).filePath(QLatin1String(MOVIE_FILE_NAME))), !removed);
    }

    // A link named temp.avi in our folder goes; what it points to stays.
    void movieAtCloseNeverFollowsALink()
    {
        QTemporaryDir root;
        const QString cache = root.filePath(QStringLiteral("kavro"));
        QVERIFY(QDir().mkpath(cache));
        const QString elsewhere = root.filePath(QStringLiteral("kept.avi"));
        ft::write_all(elsewhere, "RIFF");
        QVERIFY(QFile::link(elsewhere, QDir(cache).filePath(QLatin1String(MOVIE_FILE_NAME))));
        QVERIFY(remove_own_movie(cache, cache));
        QVERIFY(QFileInfo::exists(elsewhere));
        QVERIFY(!QFileInfo(QDir(cache).filePath(QLatin1String(MOVIE_FILE_NAME))).isSymLink());
    }

    // After the movie, our own folder goes once nothing is left in it, and
    // only that: never a file in it, a folder the user chose, a link in its
    // place or what that points to, nor while another window may work there.
    void folderAtClose_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        QTest::newRow("our own folder, empty") << "empty" << true;
        QTest::newRow("a file of the user's in it") << "file" << false;
        QTest::newRow("a window elsewhere still open") << "others" << false;
        QTest::newRow("worked in a folder the user chose") << "chosen" << false;
        QTest::newRow("our own folder is a link") << "link" << false;
    }
    void folderAtClose()
    {
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        QTemporaryDir root;
        const QString own = root.filePath(QStringLiteral("cache/kavro"));
        const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
        const QString chosen = root.filePath(QStringLiteral("chosen"));
        QVERIFY(QDir().mkpath(chosen) && QDir().mkpath(elsewhere) && QDir().mkpath(root.filePath(QStringLiteral("cache"))));
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(elsewhere, own));
        else
            QVERIFY(QDir().mkpath(own));
        const QString users = QDir(own).filePath(QStringLiteral("notes.txt"));
        if (kind == QLatin1String("file"))
            ft::write_all(users, "mine");
        const QString current = kind == QLatin1String("chosen") ? chosen : own;
        QCOMPARE(remove_own_folder(current, own, kind == QLatin1String("others")), removed);
        QCOMPARE(QFileInfo(own).exists() || QFileInfo(own).isSymLink(), !removed);
        QVERIFY(QFileInfo::exists(elsewhere) && QFileInfo::exists(chosen));
        if (kind == QLatin1String("file"))
            QCOMPARE(ft::read_all(users), QByteArray("mine"));
    }

    // Our own folder gone with another window before this one made anything
    // in it: made and entered again before the next Make.
    void folderGoneBeforeMake()
    {
        QTemporaryDir cache;
        const QByteArray saved_cache = qgetenv("XDG_CACHE_HOME");
        const QString saved_current = QDir::currentPath();
        auto restore = qScopeGuard([&] {
            qputenv("XDG_CACHE_HOME", saved_cache);
            QDir::setCurrent(saved_current);
        });
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        const QString own = own_working_folder();
        QVERIFY(QDir().mkpath(own) && QDir::setCurrent(own));
        QVERIFY(reenter_working_folder());
        QVERIFY(QDir().rmdir(own));
        QVERIFY(reenter_working_folder());
        QVERIFY(QFileInfo(own).isDir());
        ft::write_all(QLatin1String(MOVIE_FILE_NAME), "RIFF");
        QVERIFY(QFileInfo::exists(QDir(own).filePath(QLatin1String(MOVIE_FILE_NAME))));
    }

    // Windows of other processes count, by their locked file with a place;
    // this process's own do not (they are closing with it).
    void windowsElsewhere()
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/kavromail-windows");
        QVERIFY(QDir().mkpath(folder));
        OpenWindow ours;
        ours.setPosition(QPoint(10, 10));
        QVERIFY(!windows_open_elsewhere());
        // Another process's window: its file locked while it lives.
        const QString theirs = folder + QStringLiteral("/%1-0").arg(getpid() + 100000);
        ft::write_all(theirs, "20 20\n");
        const auto gone = qScopeGuard([&] { QFile::remove(theirs); });
        {
            QFile held(theirs);
            QVERIFY(held.open(QIODevice::ReadOnly));
            QCOMPARE(flock(held.handle(), LOCK_EX | LOCK_NB), 0);
            QVERIFY(windows_open_elsewhere());
        }
        // Its process ended: the file is forgotten.
        QVERIFY(!windows_open_elsewhere());
        QVERIFY(!QFileInfo::exists(theirs));
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
