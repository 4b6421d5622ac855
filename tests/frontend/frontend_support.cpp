/*
 * Gives the dialog tests a disposable environment. A temporary folder becomes the process's
 * current directory, so relative names such as those passed to the renderer resolve inside it, and
 * the earlier directory returns when the helper is destroyed. A timer-driven answerer closes modal
 * boxes that would otherwise block a test, while small readers inspect files, processes and AVI
 * bytes independently. The fixture setup ties these together: it redirects the settings folders
 * first, then renders two real movies and copies them out before their working folder disappears.
 */
#include "frontend_support.h"

#include "child_output.h"
#include "contract.h"
#include "renderer_process.h"
#include "title_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QtEndian>

namespace ft {

WorkingFolder::WorkingFolder(bool with_font) : m_previous(QDir::currentPath())
{
    if (with_font)
        QFile::link(QStringLiteral(KAVRO_TEST_FONT), m_dir.filePath(QStringLiteral("msmincho.ttc")));
    QDir::setCurrent(m_dir.path());
}

// Leaves the folder before m_dir, destroyed after this body, removes it. The current directory is
// process-wide, so nested helpers must end in reverse order.
WorkingFolder::~WorkingFolder() { QDir::setCurrent(m_previous); }

void provide_clips(const WorkingFolder& work)
{
    for (const ClipInput& clip : CLIP_INPUTS)
        QFile::copy(QStringLiteral(KAVRO_DATA_DIR "/") + QLatin1String(clip.name), work.file(QLatin1String(clip.name)));
}

bool running(int pid)
{
    const QByteArray stat = read_all(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process name stands in parentheses and may itself contain ")", so the last one is
    // sought; the state letter follows two bytes later, as in "42 (a) b) S". A process that is
    // gone yields empty text, hence -1 and false.
    const qsizetype paren = stat.lastIndexOf(')');
    return pid > 0 && paren > 0 && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

void write_fake_renderer(const QString& folder, const QByteArray& body)
{
    const QString path = QDir(folder).filePath(QStringLiteral("kavroavi2"));
    write_all(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
}

// A file that cannot be opened and an empty one both give an empty array.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_all(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

ModalAnswerer::ModalAnswerer()
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start(10);
}

void ModalAnswerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (!box->isVisible() || box->property("answered").toBool())
            return;
        // Marked before anything else runs, because the box stays up until the deferred click and
        // later ticks would record it again.
        box->setProperty("answered", true);
        messages << box->text();
        captions << box->windowTitle();
        icons << box->icon();
        if (on_message_box)
            on_message_box(*box);
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        QAbstractButton* answer = yes != nullptr ? yes : box->button(QMessageBox::Ok);
        // From the event loop, not from inside this timer: the answer may open
        // another modal box, which this timer must be free to answer.
        QTimer::singleShot(0, answer, &QAbstractButton::click);
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        if (!dialog->isVisible() || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        ++file_dialogs;
        QTimer::singleShot(0, dialog, [this, dialog] {
            // The handler is looked up when the deferred call runs, not when the dialog was
            // noticed.
            if (on_file_dialog)
                on_file_dialog(*dialog);
            else
                dialog->reject();
        });
    }
}

QByteArray frame_chunk(const QByteArray& avi, int index)
{
    const auto [at, size] = frame_chunk_span(avi, index);
    return at < 0 ? QByteArray() : avi.mid(at, size);
}

std::pair<qsizetype, qsizetype> frame_chunk_span(const QByteArray& avi, int index)
{
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(avi.constData() + at); };
    qsizetype movi = -1, idx1 = -1;
    // Starts past the 12-byte RIFF header and steps over each chunk's 8-byte header plus its
    // stated size.
    for (qsizetype at = 12; at + 12 <= avi.size(); at += 8 + u32(at + 4)) {
        if (avi.mid(at, 4) == "LIST" && avi.mid(at + 8, 4) == "movi")
            movi = at + 8;
        if (avi.mid(at, 4) == "idx1")
            idx1 = at + 8;
    }
    if (movi < 0 || idx1 < 0)
        return {-1, 0};
    int seen = 0;
    for (qsizetype at = idx1; at + 16 <= avi.size(); at += 16) {
        // Only "00db" entries advance the count: with index 1 and entries 00db, 01wb, 00db, the
        // third one matches.
        if (avi.mid(at, 4) != "00db" || seen++ != index)
            continue;
        // Index offsets count from the "movi" tag itself, and 8 more bytes skip the chunk's own
        // header: an offset of 4 puts the pixels 12 bytes after the tag's start.
        return {movi + u32(at + 8) + 8, u32(at + 12)};
    }
    return {-1, 0};
}

void DialogTestCase::initTestCase()
{
    // Settings and the per-user folder in a folder of the tests' own.
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        qputenv(xdg, QFile::encodeName(m_fixtures.filePath(QLatin1String(xdg))));
    // The texts the tests look for are the Japanese ones, as under a Japanese locale.
    QVERIFY(install_translations(*QCoreApplication::instance(), QLocale(QLocale::Japanese, QLocale::Japan)).size() == 2);

    // One real movie for the fake renderers to hand out.
    WorkingFolder work;
    provide_clips(work);
    const RendererRun run = run_renderer_program(KAVRO_BIN_DIR, {"-o", "movie.avi", "-m", "AB", "-s", "160x120"});
    QCOMPARE(run.exit_code, 0);
    m_movie = m_fixtures.filePath(QStringLiteral("movie.avi"));
    QVERIFY(QFile::copy(work.file(QStringLiteral("movie.avi")), m_movie));
    const RendererRun run2 = run_renderer_program(KAVRO_BIN_DIR, {"-o", "movie2.avi", "-m", "XYZ", "-s", "200x150"});
    QCOMPARE(run2.exit_code, 0);
    m_movie2 = m_fixtures.filePath(QStringLiteral("movie2.avi"));
    QVERIFY(QFile::copy(work.file(QStringLiteral("movie2.avi")), m_movie2));
}

// Relies on initTestCase having redirected the configuration folder, so the user's own settings
// are not what gets cleared.
void DialogTestCase::init() { QSettings().clear(); }

}  // namespace ft

RendererRun run_renderer_program(const std::string& program_folder, const std::vector<std::string>& args)
{
    const std::string program = program_folder + "/" + RENDERER_NAME;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end in a null pointer; its other entries point into program and
    // args, which outlive the call.
    argv.push_back(nullptr);
    std::uint8_t output[4096];
    const ChildOutput out = run_child(program.c_str(), argv.data(), -1, output, sizeof output, 0);
    RendererRun run;
    // Exit code 127 counts as not started, following the shell's convention for a command that was
    // not found.
    run.started = out.started && out.exit_code != 127;
    run.exit_code = out.exit_code;
    const std::string text(reinterpret_cast<const char*>(output), out.size);
    // Without a line end the search gives npos, and the whole captured text is taken.
    run.first_line = text.substr(0, text.find_first_of("\r\n"));
    return run;
}
