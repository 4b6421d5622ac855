// The application: one dialog, run modally; nothing kept between runs.
#pragma once

#include <QApplication>
#include <QIcon>

class TitleApp : public QApplication {
    Q_OBJECT
public:
    TitleApp(int& argc, char** argv);
    // Runs the dialog until it is closed; the program's exit code.
    int run();
};

// Our own icon, drawn at 32 x 32 and 16 x 16.
QIcon make_app_icon();
