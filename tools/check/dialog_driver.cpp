// Drives an installed kavromail from inside, for checks of an installation:
//   LD_PRELOAD=.../libkavro_dialog_driver.so kavromail
// Once the dialog is up it presses Make, answers any message box, and waits
// for the movie (Play enabled). It reports on standard error what happened and
// ends the program: 0 when a movie was made, 1 otherwise. With
// KAVRO_DRIVER_SCREENSHOT=FILE.png it then presses Play and saves a
// screenshot of the dialog two seconds into the movie.
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int WAIT_MS = 60000;
QString g_message;  // the text of the first message box the dialog showed

[[noreturn]] void finish(int code, const QString& report)
{
    std::fprintf(stderr, "dialog driver: %s\n", report.toLocal8Bit().constData());
    std::fflush(nullptr);
    _exit(code);  // no teardown: the check is over
}

QWidget* find_dialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("TitleDialog") && w->isVisible())
            return w;
    return nullptr;
}

// Message boxes are answered at once; the first one's text is kept.
void answer_message_boxes()
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (g_message.isEmpty())
                g_message = box->text();
            box->done(0);
        }
    });
    timer->start(50);
}

void take_screenshot(QWidget* dialog, const QString& file)
{
    QPixmap shot;
    if (QScreen* screen = dialog->screen())
        shot = screen->grabWindow(dialog->winId());
    if (shot.isNull())
        shot = dialog->grab();
    if (!shot.save(file, "PNG"))
        finish(1, QStringLiteral("could not save the screenshot %1").arg(file));
    finish(0, QStringLiteral("movie made and played; screenshot %1").arg(file));
}

void wait_for_movie(QWidget* dialog, int waited)
{
    auto* play = dialog->findChild<QPushButton*>(QStringLiteral("play"));
    if (!g_message.isEmpty()) {
        const QString why = g_message == QString::fromUtf8("エラー")
                                ? QStringLiteral("kavromail could not start kavroavi2 (not beside it, not on PATH)")
                                : g_message.startsWith(QLatin1String("Error:wave"))
                                      ? QStringLiteral("kavroavi2 found no clips")
                                      : g_message.startsWith(QLatin1String("Error:FontFile"))
                                            ? QStringLiteral("kavroavi2 found no font")
                                            : QStringLiteral("Make failed");
        finish(1, QStringLiteral("%1; the dialog said \"%2\"").arg(why, g_message));
    }
    if (play != nullptr && play->isEnabled()) {
        const QFileInfo movie(QStringLiteral("temp.avi"));
        if (!movie.isFile() || movie.size() == 0)
            finish(1, QStringLiteral("Play is enabled but there is no temp.avi"));
        const QByteArray shot = qgetenv("KAVRO_DRIVER_SCREENSHOT");
        if (shot.isEmpty())
            finish(0, QStringLiteral("movie made: temp.avi, %1 bytes").arg(movie.size()));
        play->click();
        QTimer::singleShot(2000, dialog, [dialog, shot] { take_screenshot(dialog, QString::fromLocal8Bit(shot)); });
        return;
    }
    if (waited >= WAIT_MS)
        finish(1, QStringLiteral("no movie and no message after %1 s").arg(WAIT_MS / 1000));
    QTimer::singleShot(100, qApp, [dialog, waited] { wait_for_movie(dialog, waited + 100); });
}

void press_make(int waited)
{
    QWidget* dialog = find_dialog();
    if (dialog == nullptr) {
        if (waited >= WAIT_MS)
            finish(1, QStringLiteral("the dialog did not appear"));
        QTimer::singleShot(100, qApp, [waited] { press_make(waited + 100); });
        return;
    }
    auto* make = dialog->findChild<QPushButton*>(QStringLiteral("make"));
    if (make == nullptr)
        finish(1, QStringLiteral("the dialog has no Make button"));
    answer_message_boxes();
    // Queued: Make may run the renderer to its end before returning.
    QTimer::singleShot(0, make, [make] { make->click(); });
    QTimer::singleShot(100, qApp, [dialog] { wait_for_movie(dialog, 0); });
}

void start()
{
    // The command line is read under an application of its own first; only
    // the dialog's is driven.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    QTimer::singleShot(0, qApp, [] { press_make(0); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
