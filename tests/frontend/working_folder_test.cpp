// The dialog's working folder when the home folder, or the folder it starts
// in, is reached through a symbolic link: a desktop starts it in the home
// folder by its real path, while HOME may name a link to it (and the other
// way round). Either way it is the home folder, and the dialog works in its
// own folder, never in the user's home.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "working_folder.h"

class WorkingFolderTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_real_home;  // the home folder itself
    QString m_link_home;  // a link to it
    QString m_chosen;     // a folder of the user's in it
    QString m_own;        // the dialog's own folder

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_real_home = m_root.filePath(QStringLiteral("disk/home/user"));
        m_link_home = m_root.filePath(QStringLiteral("home-user"));
        m_chosen = m_real_home + QStringLiteral("/titles");
        m_own = m_root.filePath(QStringLiteral("cache/kavro"));
        QVERIFY(QDir().mkpath(m_chosen));
        QVERIFY(QFile::link(m_real_home, m_link_home));
    }

    void throughLinks_data()
    {
        QTest::addColumn<QString>("current");  // "real" or "link": how the start folder is named
        QTest::addColumn<QString>("home");     // the same, for the home folder
        QTest::addColumn<bool>("chosen");      // started in a folder of the user's in the home
        QTest::addColumn<bool>("own");
        QTest::newRow("home is a link, started in its real folder") << "real" << "link" << false << true;
        QTest::newRow("started through the link, home is the real folder") << "link" << "real" << false << true;
        QTest::newRow("both through the link") << "link" << "link" << false << true;
        QTest::newRow("a folder of the user's, reached through the link") << "link" << "real" << true << false;
        QTest::newRow("a folder of the user's, home is a link") << "real" << "link" << true << false;
    }
    void throughLinks()
    {
        QFETCH(QString, current);
        QFETCH(QString, home);
        QFETCH(bool, chosen);
        QFETCH(bool, own);
        const auto named = [&](const QString& how) { return how == QLatin1String("link") ? m_link_home : m_real_home; };
        const QString start = chosen ? named(current) + QStringLiteral("/titles") : named(current);
        QCOMPARE(choose_working_folder(start, named(home), m_own), own ? m_own : start);
    }

    // The whole way, as main() takes it: HOME names a link, the process
    // starts in the real folder (as getcwd reports it); the dialog enters
    // its own folder under XDG_CACHE_HOME and leaves the home folder alone.
    void entersItsOwnFolder()
    {
        const QByteArray saved_home = qgetenv("HOME");
        const QByteArray saved_cache = qgetenv("XDG_CACHE_HOME");
        const QString saved_current = QDir::currentPath();
        auto restore = qScopeGuard([&] {
            qputenv("HOME", saved_home);
            qputenv("XDG_CACHE_HOME", saved_cache);
            QDir::setCurrent(saved_current);
        });
        qputenv("HOME", QFile::encodeName(m_link_home));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("cache"))));
        QVERIFY(QDir::setCurrent(m_real_home));
        QVERIFY(enter_working_folder());
        QCOMPARE(QDir::currentPath(), m_own);
        QCOMPARE(QDir(m_real_home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"titles"});
    }
};

QTEST_GUILESS_MAIN(WorkingFolderTest)
#include "working_folder_test.moc"
