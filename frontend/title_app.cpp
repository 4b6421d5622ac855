/*
 * Takes the program from its command line to its exit code. answer_command_line() builds a core
 * application that is gone when it returns, so it has to be called before a TitleApp exists: Qt
 * allows one application object at a time. The TitleApp constructor then settles locale and
 * translators, which TitleDialog reads while it builds its controls, and run() shows that dialog,
 * turns a caught signal into an exit code and tidies the working folder.
 */
#include "title_app.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

#include "app_icon.h"
#include "exit_signals.h"
#include "provision.h"
#include "ui_fonts.h"
#include "texts.h"
#include "title_dialog.h"
#include "open_windows.h"
#include "working_folder.h"

namespace {

// Called for both application objects: the first needs the name and version for its messages, the
// second for the settings.
void name_application()
{
    QCoreApplication::setOrganizationName(QStringLiteral("kavro"));  // settings in ~/.config/kavro/
    QCoreApplication::setApplicationName(QStringLiteral("kavromail"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVRO_VERSION));
}

}  // namespace

TitleApp::TitleApp(int& argc, char** argv) : QApplication(argc, argv)
{
    name_application();
    setDesktopFileName(QLatin1String(APP_ID));
    setWindowIcon(app_icon());
    install_translations(*this, choose_ui_locale(QLocale::system(), can_draw_japanese()));
}

bool answer_command_line(int argc, char** argv, int& exit_code)
{
    // Only a core application: no display is opened, no file touched.
    QCoreApplication core(argc, argv);
    name_application();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Makes a title movie from a line of text: type the title, choose the size, Make, Play and Save.\n"
        "Works in the folder it is started in, or in $XDG_CACHE_HOME/kavro when that is the home\n"
        "folder or cannot be written to. Qt's own options (such as -platform) are accepted too."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Qt's own options are read by the application object later: known
    // here, so that anything else is refused before any window.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // These options take a value: declared so, the word after one is consumed with it. In
    // "-platform offscreen" the second word would otherwise count as a positional argument and be
    // refused.
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "geometry", "title", "style", "stylesheet", "session",
                             "display", "name", "fn", "font", "bg", "background", "fg", "foreground", "btn", "button",
                             "visual", "ncols", "cmap", "im", "inputstyle", "qwindowdecoration"}) {
        QCommandLineOption qt(QLatin1String(name), QString(), QStringLiteral("value"));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"}) {
        QCommandLineOption qt{QString::fromLatin1(name)};
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }
    // Returns true so that a caller can refuse and return in one statement. For the argument foo
    // it prints: kavromail: Unexpected argument 'foo'. Try 'kavromail --help'.
    const auto refuse = [&](const QString& why) {
        std::fprintf(stderr, "%s: %s Try '%s --help'.\n", qPrintable(QCoreApplication::applicationName()), qPrintable(why),
                     qPrintable(QCoreApplication::applicationName()));
        exit_code = 1;
        return true;
    };
    // parse() only reports an error, where process() would print and exit by itself. An error here
    // wins over --help and --version.
    if (!parser.parse(core.arguments()))
        return refuse(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(QCoreApplication::applicationVersion()));
        // Output is buffered, so a failed write may show only at the flush; the exit code is then
        // 1.
        exit_code = std::fflush(stdout) == 0 ? 0 : 1;
        return true;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        exit_code = std::fflush(stdout) == 0 ? 0 : 1;
        return true;
    }
    // With no display Qt would abort with its own lines. A platform chosen
    // (-platform, QT_QPA_PLATFORM) is Qt's to judge.
    if (!parser.isSet(QStringLiteral("platform")) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        // A variable set to an empty string counts as unset here.
        std::fprintf(stderr, "%s: no display (set DISPLAY or WAYLAND_DISPLAY)\n",
                     qPrintable(QCoreApplication::applicationName()));
        exit_code = 1;
        return true;
    }
    return false;
}

QLocale choose_ui_locale(const QLocale& system, bool japanese_readable)
{
    if (system.language() == QLocale::Japanese && !japanese_readable)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

QList<QTranslator*> install_translations(QCoreApplication& app, const QLocale& locale)
{
    QList<QTranslator*> installed;
    // Any language shipped in :/i18n; English, the sources' own, otherwise.
    auto* ours = new QTranslator(&app);
    // English skips the load. Any English locale, en_GB too, ends with en_US as the default and an
    // empty list.
    if (locale.language() == QLocale::English ||
        !ours->load(locale, QStringLiteral("kavromail"), QStringLiteral("_"), QStringLiteral(":/i18n"))) {
        delete ours;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        return installed;
    }
    // Must happen before the dialog is built: its constructor picks its font by the default
    // locale.
    QLocale::setDefault(locale);
    app.installTranslator(ours);
    installed << ours;
    // Without Qt's own texts ours stay installed, and the list holds one translator instead of
    // two.
    if (QTranslator* qt = install_qt_translations(app, locale))
        installed << qt;
    return installed;
}

QTranslator* install_qt_translations(QCoreApplication& app, const QLocale& locale)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    app.installTranslator(translator);
    return translator;
}

int TitleApp::run()
{
    TitleDialog dialog;  // tells at start when even its own folder cannot be written
    dialog.setWindowIcon(windowIcon());
    // A signal closes the window as Close does (a Make in progress ends
    // with it), from within any message box or file dialog.
    int exit_code = 0;
    ExitSignals signals_;
    // The lambda writes to exit_code, which is declared before signals_ and so outlives it.
    connect(&signals_, &ExitSignals::caught, &dialog, [&](int signal) {
        // The shell's convention: signal 15 gives 143.
        exit_code = 128 + signal;
        dialog.close();
        // close() ends the dialog's own loop; this also leaves loops nested in it, such as the one
        // runSave() waits in.
        QCoreApplication::exit(exit_code);
    });
    dialog.exec();
    // save() restores the current folder after its file dialog, so this is still where the movie
    // was made.
    const QString working = QDir::currentPath();
    remove_own_movie(working, own_working_folder());
    remove_own_folder(working, own_working_folder(), windows_open_elsewhere());
    return exit_code;
}
