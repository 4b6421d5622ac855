// Drives a real kavromail from inside, as a user at the desktop would:
//   LD_PRELOAD=.../libkavro_desktop_driver.so kavromail
// KAVRO_DRIVE=save: Make, Save under the proposed name, Close.
// KAVRO_DRIVE=make-and-wait: Make, and nothing more.
// KAVRO_DRIVE=close-while-making: Make, then after a second of the window
// answering (its timers run), Close.
// KAVRO_DRIVE=play: Make, Play, and Close 8 s later (for screenshots).
// Reports each step on standard error; any failure ends the program with 1.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void say(const QString& text)
{
    std::fprintf(stderr, "driver: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

[[noreturn]] void fail(const QString& why)
{
    say(QStringLiteral("FAILED: ") + why);
    _exit(1);
}

QWidget* dialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("TitleDialog") && w->isVisible())
            return w;
    return nullptr;
}

QPushButton* button(const char* name) { return dialog()->findChild<QPushButton*>(QLatin1String(name)); }

// Calls then() once ready() holds, checking every 50 ms for up to a minute.
void when(std::function<bool()> ready, std::function<void()> then, const char* what, int waited = 0)
{
    if (ready())
        return then();
    if (waited > 60000)
        fail(QStringLiteral("waited in vain for %1").arg(QLatin1String(what)));
    QTimer::singleShot(50, qApp, [=] { when(ready, then, what, waited + 50); });
}

void close_window()
{
    say(QStringLiteral("Close"));
    button("close")->click();
}

void save()
{
    say(QStringLiteral("Save"));
    QTimer::singleShot(0, button("save"), [] { button("save")->click(); });
    when([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
         [] {
             auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
             say(QStringLiteral("saving as %1").arg(files->selectedFiles().value(0)));
             static_cast<QDialog*>(files)->accept();
             QTimer::singleShot(500, qApp, [] {
                 if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                     fail(QStringLiteral("the dialog said: ") + box->text());
                 close_window();
             });
         },
         "the save dialog");
}

void drive()
{
    const QByteArray mode = qgetenv("KAVRO_DRIVE");
    say(QStringLiteral("Make"));
    QElapsedTimer clicked;
    clicked.start();
    button("make")->click();
    if (mode == "make-and-wait")
        return;  // the caller sends a signal
    if (mode == "close-while-making") {
        // The slow renderer takes 20 s: a Make that waited for it comes back
        // after the timers below would have fired, so it is caught here.
        if (clicked.elapsed() > 10000)
            fail(QStringLiteral("Make held the window until the renderer ended"));
        auto ticks = std::make_shared<int>(0);
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [ticks] { ++*ticks; });
        timer->start(100);
        QTimer::singleShot(1000, qApp, [ticks] {
            say(QStringLiteral("window answered %1 timer ticks of 100 ms in the second of making").arg(*ticks));
            // A window held by the renderer answers none; a busy machine may
            // delay some, so one is enough.
            if (*ticks < 1)
                fail(QStringLiteral("the window did not answer"));
            say(QStringLiteral("Close while making"));
            dialog()->close();
        });
        return;
    }
    if (mode == "play") {
        when([] { return button("play")->isEnabled(); },
             [] {
                 say(QStringLiteral("made; Play"));
                 button("play")->click();
                 QTimer::singleShot(1000, qApp, [] { say(QStringLiteral("Play reads %1").arg(button("play")->text())); });
                 QTimer::singleShot(8000, qApp, close_window);
             },
             "the movie");
        return;
    }
    when([] { return button("save")->isEnabled(); }, save, "the movie");
}

void start()
{
    // The command line is read under an application of its own first; only
    // the dialog's is driven.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    QTimer::singleShot(0, qApp, [] { when([] { return dialog() != nullptr; }, drive, "the window"); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
