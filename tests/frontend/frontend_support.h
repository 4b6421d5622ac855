// Helpers for driving the dialog in tests: a private working folder, fake
// renderers, and an answerer for every modal box so that no test waits.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileDialog>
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

}  // namespace ft
