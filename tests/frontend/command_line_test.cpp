// kavromail's command line: answered or refused before any window or file.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The test's environment with a home of its own, found through HOME alone.
QProcessEnvironment environment_in(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    return env;
}

// What the program printed and how it ended, with nothing left in its home.
void check_ended(QProcess& program, const QTemporaryDir& home, int exit_code)
{
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exit_code);
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // --help and --version answer, anything unknown is refused: before any window or file.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("printed");  // on standard output when it succeeds, else on standard error
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "kavromail 1.0";
        QTest::newRow("-v") << QStringList{"-v"} << 0 << "kavromail 1.0";
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "--version";
        QTest::newRow("--help-all") << QStringList{"--help-all"} << 0 << "--help";
        // Qt's own options are no errors, and not in the way of --version.
        QTest::newRow("Qt's options") << QStringList{"-platform", "offscreen", "-style", "fusion", "-reverse", "--version"}
                                      << 0 << "kavromail 1.0";
        // Anything else is refused before any window, with a line that names it.
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << "kavromail: Unknown option 'bogus'.";
        QTest::newRow("unknown short option") << QStringList{"-x"} << 1 << "Unknown option 'x'.";
        QTest::newRow("unknown beside --version") << QStringList{"--version", "--bogus"} << 1 << "Unknown option 'bogus'.";
        QTest::newRow("an argument") << QStringList{"movie.avi"} << 1 << "Unexpected argument 'movie.avi'.";
        QTest::newRow("a value where none is taken") << QStringList{"--help=yes"} << 1 << "kavromail: ";
    }
    void commandLine()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exit_code);
        QFETCH(QString, printed);
        QTemporaryDir home;
        QProcess program;
        QProcessEnvironment env = environment_in(home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));  // a window would fail: no display
        env.remove(QStringLiteral("DISPLAY"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home.path());
        program.start(QStringLiteral(KAVRO_BIN_DIR "/kavromail"), options);
        check_ended(program, home, exit_code);
        if (QTest::currentTestFailed())
            return;
        const QString out = QString::fromUtf8(exit_code == 0 ? program.readAllStandardOutput() : program.readAllStandardError());
        QVERIFY2(out.contains(printed), qPrintable(out));
        if (exit_code != 0)
            QCOMPARE(out.count(QLatin1Char('\n')), 1);  // one line
    }

    // Started with no display and no platform chosen: one line, exit 1, no
    // file, where Qt would abort. An empty variable is no display either.
    void noDisplay_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland_display");
        QTest::newRow("neither set") << QString() << QString();
        QTest::newRow("both empty") << "" << "";
    }
    void noDisplay()
    {
        QFETCH(QString, display);
        QFETCH(QString, wayland_display);
        QTemporaryDir home;
        QProcess program;
        QProcessEnvironment env = environment_in(home);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (!display.isNull())
            env.insert(QStringLiteral("DISPLAY"), display);
        if (!wayland_display.isNull())
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland_display);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home.path());
        program.start(QStringLiteral(KAVRO_BIN_DIR "/kavromail"), QStringList());
        check_ended(program, home, 1);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
                 QStringLiteral("kavromail: no display (set DISPLAY or WAYLAND_DISPLAY)\n"));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
