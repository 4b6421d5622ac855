#include "make_job.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cstring>

#include "contract.h"
#include "renderer_process.h"
#include "texts.h"
#include "working_folder.h"

namespace {

// "SIGSEGV" for SIGSEGV; the number alone where the C library knows no name.
QString signal_name(int signal)
{
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation != nullptr ? QStringLiteral("SIG") + QLatin1String(abbreviation) : QString::number(signal);
}

QString detail(const std::string& line)
{
    return QStringLiteral("\n\n") + ui_text(texts::DETAIL).arg(QString::fromLocal8Bit(line.c_str()));
}

// The font's text, from the inputs room's report of it.
QString font_text(const InputReport& font, const QString& family)
{
    if (!family.isEmpty())
        return ui_text(texts::RENDER_NAMED_FONT).arg(family);
    if (font.from_working_folder)
        return ui_text(texts::RENDER_FONT)
            .arg(QDir::toNativeSeparators(QDir::currentPath()), QLatin1String(FONT_FILE_NAME));
    if (font.problem != InputProblem::missing)
        return ui_text(texts::RENDER_SYSTEM_FONT).arg(QFile::decodeName(font.path.c_str()));
    return ui_text(texts::NO_JAPANESE_FONT);
}

// The clips' text: those of the working folder (or found nowhere) named
// together, each installed one by its path; both named when neither is at
// fault here (the renderer saw something else).
QString clips_text(const std::vector<InputReport>& clips)
{
    QStringList in_folder, installed;
    for (const InputReport& clip : clips) {
        if (clip.usable)
            continue;
        if (clip.from_working_folder || clip.problem == InputProblem::missing)
            in_folder << QFile::decodeName(clip.name.c_str());
        else
            installed << QFile::decodeName(clip.path.c_str());
    }
    if (in_folder.isEmpty() && installed.isEmpty())
        for (const ClipInput& clip : CLIP_INPUTS)
            in_folder << QLatin1String(clip.name);
    QString text;
    if (!in_folder.isEmpty())
        text = ui_text(texts::RENDER_CLIPS)
                   .arg(QDir::toNativeSeparators(QDir::currentPath()), in_folder.join(ui_text(texts::AND)));
    for (const QString& path : installed)
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) +
                ui_text(texts::RENDER_INSTALLED_CLIP).arg(QDir::toNativeSeparators(path));
    return text;
}

}  // namespace

MakeJob::MakeJob(const QString& renderer, QObject* parent) : QObject(parent), m_renderer(renderer) {}

MakeJob::~MakeJob()
{
    stopRenderer();
    stopDiagnosis();
}

void MakeJob::start(const QString& title, QSize size, const TitleLooks& looks)
{
    m_running = true;
    m_font = looks.font;
    m_render_line.clear();
    reenter_working_folder();  // the renderer writes where it starts
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, &QProcess::finished, this, &MakeJob::rendererFinished);
    connect(m_process, &QProcess::errorOccurred, this, &MakeJob::rendererFailedToStart);
    const QStringList args{QStringLiteral("-o"), QLatin1String(MOVIE_FILE_NAME), QStringLiteral("-u"), title,
                           QStringLiteral("-s"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height())};
    start_in_own_group(*m_process, m_renderer, args + renderer_arguments(looks));
}

void MakeJob::cancel()
{
    if (!m_running)
        return;
    stopRenderer();
    stopDiagnosis();
    finish(Outcome::cancelled);
}

void MakeJob::rendererFailedToStart(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart)
        return;  // the end of a started one comes through finished
    stopRenderer();
    finish(Outcome::failed, ui_text(texts::RENDER_NOT_STARTED).arg(QLatin1String(RENDERER_NAME)), Severity::error);
}

void MakeJob::rendererFinished(int exit_code, QProcess::ExitStatus status)
{
    const int code = status == QProcess::NormalExit ? exit_code : -1;
    const int signal = status == QProcess::CrashExit ? exit_code : 0;  // Qt gives the signal's number
    const QByteArray output = m_process->read(4096);
    stopRenderer();
    if (code == 0) {
        finish(Outcome::made);
        return;
    }
    const qsizetype end = output.indexOf('\n');
    const std::string first_line = (end < 0 ? output : output.left(end)).trimmed().toStdString();
    const QString where = QDir::toNativeSeparators(QDir::currentPath());
    QString text;
    switch (renderer_failure(first_line)) {
    case RendererFailure::font:
    case RendererFailure::wave:
        diagnose(renderer_failure(first_line) == RendererFailure::font, first_line);
        return;
    case RendererFailure::title:
        text = ui_text(texts::RENDER_TITLE).arg(DIALOG_TITLE_CHARACTERS);
        break;
    case RendererFailure::size:
        text = ui_text(texts::RENDER_SIZE)
                   .arg(DIALOG_MIN_WIDTH).arg(DIALOG_MAX_WIDTH).arg(DIALOG_MIN_HEIGHT).arg(DIALOG_MAX_HEIGHT);
        break;
    case RendererFailure::open:
        text = ui_text(texts::RENDER_OPEN).arg(where, QLatin1String(MOVIE_FILE_NAME));
        break;
    case RendererFailure::write:
        text = ui_text(texts::RENDER_WRITE).arg(QLatin1String(MOVIE_FILE_NAME));
        break;
    case RendererFailure::memory:
        text = ui_text(texts::RENDER_MEMORY);
        break;
    case RendererFailure::unknown:
        if (signal != 0)
            text = ui_text(texts::RENDER_SIGNAL).arg(QLatin1String(RENDERER_NAME)).arg(signal).arg(signal_name(signal));
        else
            text = ui_text(texts::RENDER_OTHER);
        break;
    }
    if (!first_line.empty())
        text += detail(first_line);
    finish(Outcome::failed, text, Severity::error);
}

// The renderer does not say which input it refused: the inputs room checks
// each the way the renderer reads it. A clip in another format runs the
// converter, so the check runs on a worker thread.
void MakeJob::diagnose(bool font, const std::string& first_line)
{
    m_render_line = first_line;
    const std::string folder = QFile::encodeName(QFileInfo(m_renderer).absolutePath()).toStdString();
    m_diagnosis = new QFutureWatcher<std::vector<InputReport>>(this);
    m_diagnosis_abandoned = std::make_shared<std::atomic<bool>>(false);
    connect(m_diagnosis, &QFutureWatcherBase::finished, this, &MakeJob::diagnosed);
    const QByteArray family = QFile::encodeName(family_pattern(m_font));
    m_diagnosis->setFuture(QtConcurrent::run([font, folder, family, abandoned = m_diagnosis_abandoned] {
        std::vector<InputReport> reports;
        if (font) {
            reports.push_back(family.isEmpty() ? check_font() : check_named_font(family.constData()));
        } else {
            for (const ClipInput& clip : CLIP_INPUTS) {
                if (*abandoned)
                    break;
                reports.push_back(check_clip(clip, folder));
            }
        }
        return reports;
    }));
}

void MakeJob::diagnosed()
{
    const std::vector<InputReport> reports = m_diagnosis->result();
    m_diagnosis->deleteLater();
    m_diagnosis = nullptr;
    const bool font = !reports.empty() && reports.front().kind == InputKind::font;
    finish(Outcome::failed, (font ? font_text(reports.front(), m_font) : clips_text(reports)) + detail(m_render_line),
           Severity::error);
}

void MakeJob::stopRenderer()
{
    if (m_process == nullptr)
        return;
    QProcess* process = m_process;
    m_process = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning)
        kill_group(*process);
    else
        forget_running_group();
    process->deleteLater();
}

namespace {

// A check let go of: it ends with its converter, which dies at once, and
// starts no further clip; a converter it may start meanwhile is stopped too.
// Nobody waits for it, so the window never does, even on a check stuck in a
// file system; it goes once it has ended.
class AbandonedCheck : public QObject {
public:
    explicit AbandonedCheck(QFutureWatcherBase* watcher)
    {
        watcher->setParent(this);
        connect(watcher, &QFutureWatcherBase::finished, this, &QObject::deleteLater);
        connect(&m_timer, &QTimer::timeout, this, &AbandonedCheck::stopConverter);
        m_timer.start(CONVERTER_STOP_INTERVAL_MS);
        stopConverter();
        if (watcher->isFinished())
            deleteLater();
    }

private:
    static constexpr int CONVERTER_STOP_INTERVAL_MS = 5;
    void stopConverter() { stop_clip_conversion(); }
    QTimer m_timer;
};

}  // namespace

void MakeJob::stopDiagnosis()
{
    if (m_diagnosis == nullptr)
        return;
    m_diagnosis->disconnect(this);
    *m_diagnosis_abandoned = true;
    new AbandonedCheck(m_diagnosis);
    m_diagnosis = nullptr;
}

void MakeJob::finish(Outcome outcome, const QString& message, Severity severity)
{
    m_running = false;
    emit finished(Result{outcome, message, severity});
}
