#include "title_app.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPainter>
#include <QPixmap>
#include <QTranslator>
#include <cstdio>

#include "exit_signals.h"
#include "provision.h"
#include "ui_fonts.h"
#include "texts.h"
#include "title_dialog.h"
#include "working_folder.h"

namespace {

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
    setDesktopFileName(QStringLiteral("example.kavro.kavromail"));
    setWindowIcon(make_app_icon());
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
    const auto refuse = [&](const QString& why) {
        std::fprintf(stderr, "%s: %s Try '%s --help'.\n", qPrintable(QCoreApplication::applicationName()), qPrintable(why),
                     qPrintable(QCoreApplication::applicationName()));
        exit_code = 1;
        return true;
    };
    if (!parser.parse(core.arguments()))
        return refuse(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(QCoreApplication::applicationVersion()));
        exit_code = std::fflush(stdout) == 0 ? 0 : 1;
        return true;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        exit_code = std::fflush(stdout) == 0 ? 0 : 1;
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
    if (locale.language() == QLocale::English ||
        !ours->load(locale, QStringLiteral("kavromail"), QStringLiteral("_"), QStringLiteral(":/i18n"))) {
        delete ours;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        return installed;
    }
    QLocale::setDefault(locale);
    app.installTranslator(ours);
    installed << ours;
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
    connect(&signals_, &ExitSignals::caught, &dialog, [&](int signal) {
        exit_code = 128 + signal;
        dialog.close();
        QCoreApplication::exit(exit_code);
    });
    dialog.exec();
    return exit_code;
}

QIcon make_app_icon()
{
    // A black film frame with white sprocket holes and a white title bar being typed.
    QIcon icon;
    for (const int size : {32, 16}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        const qreal u = size / 16.0;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(24, 24, 24));
        p.drawRoundedRect(QRectF(0, 1 * u, 16 * u, 14 * u), 1.5 * u, 1.5 * u);
        p.setBrush(Qt::white);
        for (int i = 0; i < 4; ++i) {
            p.drawRect(QRectF((1 + 4 * i) * u, 2 * u, 2 * u, 1.5 * u));
            p.drawRect(QRectF((1 + 4 * i) * u, 12.5 * u, 2 * u, 1.5 * u));
        }
        p.drawRect(QRectF(2 * u, 7 * u, 3 * u, 2 * u));
        p.drawRect(QRectF(6 * u, 7 * u, 3 * u, 2 * u));
        p.setBrush(QColor(230, 60, 40));
        p.drawRect(QRectF(10 * u, 6.5 * u, 1 * u, 3 * u));  // the cursor
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
