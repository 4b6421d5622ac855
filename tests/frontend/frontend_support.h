// Helpers for driving the dialog in tests: a private working folder, fake
// renderers, and an answerer for every modal box so that no test waits.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "movie_preview.h"
#include "title_dialog.h"
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>
#include <utility>

// What the renderer did when run as the dialog's tests run it.
struct RendererRun {
    bool started = false;
    int exit_code = -1;      // 128 + signal number when it was killed
    std::string first_line;  // of its standard output, without the line end
};

// Runs the renderer in program_folder with args in the current working
// folder, and waits for it.
RendererRun run_renderer_program(const std::string& program_folder, const std::vector<std::string>& args);

namespace ft {

// A fresh folder made the working folder for the helper's lifetime, holding
// the font (linked, not copied) unless told otherwise.
class WorkingFolder {
public:
    explicit WorkingFolder(bool with_font = true);
    ~WorkingFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Copies every clip of the clip table into work.
void provide_clips(const WorkingFolder& work);

// Whether the process lives (a zombie does not count).
bool running(int pid);

// Writes an executable "kavroavi2" shell script with body into folder.
void write_fake_renderer(const QString& folder, const QByteArray& body);

QByteArray read_all(const QString& path);
void write_all(const QString& path, const QByteArray& bytes);

// Answers every modal widget that comes up: message boxes are recorded and
// confirmed (Yes where asked, else OK); file dialogs go to on_file_dialog,
// or are cancelled.
class ModalAnswerer : public QObject {
public:
    ModalAnswerer();
    QStringList messages;
    QStringList captions;
    QList<QMessageBox::Icon> icons;
    std::function<void(QFileDialog&)> on_file_dialog;
    std::function<void(QMessageBox&)> on_message_box;  // called before it is answered
    int file_dialogs = 0;

private:
    void poll();
    QTimer m_timer;
};

// The pixels of the index-th "00db" chunk of an AVI file, found through its
// "idx1" index without the project's reader.
QByteArray frame_chunk(const QByteArray& avi, int index);
// Where that chunk's pixels lie: offset and size; offset -1 when there is none.
std::pair<qsizetype, qsizetype> frame_chunk_span(const QByteArray& avi, int index);

// The dialog as a test drives it.
// A renderer that puts a movie in place as the real one does: a new file
// renamed over "temp.avi", never the old file rewritten.
inline QByteArray renders(const QString& movie)
{
    return "/bin/cp '" + movie.toLocal8Bit() + "' temp.avi.new && /bin/mv temp.avi.new temp.avi";
}

inline int white_pixels(const QImage& image)
{
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            white += image.pixel(x, y) == qRgb(255, 255, 255);
    return white;
}

// Records its arguments, NUL-separated, in "args.bin" of the working folder.
inline const QByteArray RECORD_ARGS = "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > args.bin";

struct Dialog {
    explicit Dialog(const QString& program_folder = QString())
    {
        if (!program_folder.isEmpty())
            dialog.setProgramFolder(program_folder);
        dialog.show();
    }
    template <typename T>
    T* get(const char* name)
    {
        T* w = dialog.findChild<T*>(QLatin1String(name));
        if (w == nullptr)
            qFatal("no control %s", name);
        return w;
    }
    QLineEdit* field(const char* name) { return get<QLineEdit>(name); }
    QPushButton* button(const char* name) { return get<QPushButton>(name); }
    MoviePreview* preview() { return get<MoviePreview>("preview"); }
    void type(const char* name, const QString& text)
    {
        QLineEdit* f = field(name);
        f->setFocus();
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Backspace);
        // ASCII from the keyboard; anything else as an input method commits it.
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(f, c.toLatin1());
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(c);
                QCoreApplication::sendEvent(f, &commit);
            }
        }
    }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Make, and wait until it has ended (its message, if any, answered).
    void make()
    {
        click("make");
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isMaking(), 60000);
    }

    TitleDialog dialog;
};

inline QList<QByteArray> recorded_args()
{
    QList<QByteArray> args = read_all(QStringLiteral("args.bin")).split('\0');
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    return args;
}


// The dialog's tests at a first start, in Japanese, with settings and the
// per-user folder in a folder of their own, and two real movies for the fake
// renderers to hand out. A test class derives from it for its fixtures.
class DialogTestCase : public QObject {
    Q_OBJECT

protected:
    QTemporaryDir m_fixtures;
    QString m_movie;   // a real 160 x 120 movie of "AB"
    QString m_movie2;  // a real 200 x 150 movie of "XYZ"

private slots:
    void initTestCase();
    // Each test starts as a first start does.
    void init();
};

}  // namespace ft
