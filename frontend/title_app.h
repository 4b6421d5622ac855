// The application: one dialog, run modally; nothing kept between runs.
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

// Loads Qt's own translations for locale (its dialogs' buttons and labels)
// into app; the translator, owned by app, or none when there are none.
QTranslator* install_qt_translations(QCoreApplication& app, const QLocale& locale);

// Our own icon, drawn at 32 x 32 and 16 x 16.
QIcon make_app_icon();
