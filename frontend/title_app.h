// The application: one dialog, run modally, in the user's language.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QLocale>

class TitleApp : public QApplication {
    Q_OBJECT
public:
    TitleApp(int& argc, char** argv);
    // Runs the dialog until it is closed; the program's exit code.
    int run();
};

class QTranslator;

// Answers --help and --version on standard output before any window or
// file, and refuses a command line it does not know or a start with no
// display, in one line: true, with the exit code in exit_code, when it did.
bool answer_command_line(int argc, char** argv, int& exit_code);

// The locale the texts are shown in: the system's, but English for a
// Japanese locale when no font can draw Japanese.
QLocale choose_ui_locale(const QLocale& system, bool japanese_readable);

// Installs into app our texts and Qt's own (its dialogs' buttons and labels)
// for locale when we ship that language, and makes locale the default so
// that Qt's dialogs follow it; otherwise English, which needs none. The
// translators installed, owned by app.
QList<QTranslator*> install_translations(QCoreApplication& app, const QLocale& locale);

// Loads Qt's own translations for locale into app; the translator, owned by
// app, or none when there are none.
QTranslator* install_qt_translations(QCoreApplication& app, const QLocale& locale);
