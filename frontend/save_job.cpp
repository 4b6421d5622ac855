#include "save_job.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>
#include <cerrno>
#include <cstring>

#include "contract.h"
#include "file_copy.h"
#include "renderer_process.h"
#include "texts.h"
#include "title_looks.h"

namespace {

// What the encoder's ending means to the user; empty when the movie is whole.
QString encoder_failure(const OutputFormat& format, int exit_code, QProcess::ExitStatus status)
{
    const QString program = QLatin1String(ENCODER_PROGRAM);
    if (status != QProcess::NormalExit)
        return ui_text(texts::SAVE_ENCODER_CRASHED).arg(program);
    switch (exit_code) {
    case 0:
        return {};
    case ENCODER_NOT_STARTED:
        return ui_text(texts::SAVE_NO_ENCODER).arg(program);
    case ENCODER_CANNOT_OPEN:
        return ui_text(texts::SAVE_NO_CODEC).arg(QLatin1String(format.display_name));
    case ENCODER_FAILED:
        return ui_text(texts::SAVE_ENCODING_FAILED).arg(QLatin1String(format.display_name));
    default:
        return ui_text(texts::SAVE_ENCODER_EXIT).arg(program).arg(exit_code);
    }
}

// Whether the disk of fd is full: an encoder that failed there ran out of
// space, which the user is told as a copy's failure would be.
bool disk_full(int fd)
{
    struct statvfs disk {};
    return fstatvfs(fd, &disk) == 0 && static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize < (1u << 20);
}

}  // namespace

SaveJob::SaveJob(QObject* parent) : QObject(parent) {}

SaveJob::~SaveJob()
{
    // Set before the waits below, so that a copy under way stops early.
    m_cancel.store(true);
    if (m_process != nullptr) {
        // Without this, kill_group's wait could deliver finished() and encoderFinished() would
        // begin a new step on a dying object.
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning)
            kill_group(*m_process);
    }
    // A step takes moments (a copy reads the cancel); the file it holds is
    // dropped with the job, which removes it.
    if (m_step != nullptr) {
        m_step->disconnect(this);
        // The worker uses this object's members, so they must outlive it.
        m_step->waitForFinished();
    }
}

void SaveJob::start(int movie, const QString& target, const OutputFormat& format, const QString& encoder,
                    bool transparent)
{
    m_transparent = transparent;
    m_running = true;
    m_cancel.store(false);
    m_format = &format;
    m_encoder = encoder;
    m_failure.clear();
    m_progress.clear();
    m_converted = false;
    // A description of its own: the preview may close its descriptor, or
    // the encoder move this one's offset.
    m_movie.reset(open(QByteArray("/proc/self/fd/" + QByteArray::number(movie)).constData(), O_RDONLY | O_CLOEXEC));
    if (m_movie.fd < 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QMetaObject::invokeMethod(this, [this, why] { finish(Outcome::failed, why); }, Qt::QueuedConnection);
        return;
    }
    m_step = new QFutureWatcher<Step>(this);
    if (!converted_from_a_movie(format)) {
        // The copy ends in its own sync and rename.
        connect(m_step, &QFutureWatcherBase::finished, this, &SaveJob::closed);
        const int fd = m_movie.fd;
        m_step->setFuture(QtConcurrent::run([this, fd, target] {
            Step step;
            step.saved = copy_open_file_replacing(fd, target, &step.error, &m_cancel);
            return step;
        }));
        return;
    }
    connect(m_step, &QFutureWatcherBase::finished, this, &SaveJob::targetOpened);
    m_step->setFuture(QtConcurrent::run([this, target] {
        Step step;
        m_out = open_replacement(target, &step.error);
        return step;
    }));
}

void SaveJob::cancel()
{
    if (!m_running)
        return;
    // Nothing is reported from here. A running encoder is killed and encoderFinished() sees the
    // flag; a cancel during the opening is seen by targetOpened(). A commit already begun does not
    // read the flag, so that save still ends as saved.
    m_cancel.store(true);
    // The rest follows from the encoder's end or the step's.
    if (m_process != nullptr && m_process->state() != QProcess::NotRunning)
        signal_group(*m_process);
}

void SaveJob::targetOpened()
{
    const Step step = m_step->result();
    m_step->deleteLater();
    m_step = nullptr;
    if (m_out == nullptr) {
        finish(Outcome::failed, step.error);
        return;
    }
    if (m_cancel.load()) {
        close(false);
        return;
    }
    if (m_encoder.isEmpty() || !QFileInfo(m_encoder).isExecutable()) {
        m_failure = ui_text(texts::SAVE_NO_ENCODER).arg(QLatin1String(ENCODER_PROGRAM));
        close(false);
        return;
    }
    m_process = new QProcess(this);
    connect(m_process, &QProcess::readyReadStandardError, this, &SaveJob::encoderOutput);
    connect(m_process, &QProcess::finished, this, &SaveJob::encoderFinished);
    connect(m_process, &QProcess::errorOccurred, this, &SaveJob::encoderFailedToStart);
    // A regular file as its output: the encoder puts an MP4's index first.
    start_in_own_group(*m_process, m_encoder, encoder_arguments(*m_format, m_transparent), m_movie.fd, m_out->handle());
}

// "DONE TOTAL" lines; anything else the encoder says is not for the user.
void SaveJob::encoderOutput()
{
    m_progress += m_process->readAllStandardError();
    int done = -1, total = 0;
    for (qsizetype end = m_progress.indexOf('\n'); end >= 0; end = m_progress.indexOf('\n')) {
        const QList<QByteArray> figures = m_progress.left(end).split(' ');
        m_progress.remove(0, end + 1);
        bool ok_done = false, ok_total = false;
        if (figures.size() == 2) {
            const int d = figures[0].toInt(&ok_done), t = figures[1].toInt(&ok_total);
            if (ok_done && ok_total && d >= 0 && d <= t) {
                done = d;
                total = t;
            }
        }
    }
    if (m_progress.size() > 1024)
        m_progress.clear();
    if (done >= 0) {
        m_converted = done > 0 && done == total;
        emit progress(done, total);
    }
}

void SaveJob::encoderFinished(int exit_code, QProcess::ExitStatus status)
{
    forget_running_group();
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
    if (!m_cancel.load())
        m_failure = encoder_failure(*m_format, exit_code, status);
    // Its word is not enough: a whole movie is one whose every frame it told.
    if (!m_cancel.load() && m_failure.isEmpty() && !m_converted)
        m_failure = ui_text(texts::SAVE_ENCODING_FAILED).arg(QLatin1String(m_format->display_name));
    if (!m_failure.isEmpty() && disk_full(m_out->handle()))
        m_failure = write_failure_reason(ENOSPC);
    close(!m_cancel.load() && m_failure.isEmpty());
}

void SaveJob::encoderFailedToStart(QProcess::ProcessError error)
{
    // Other errors, such as a crash, are followed by finished() and handled there; a failed start
    // gives no finished().
    if (error != QProcess::FailedToStart)
        return;
    m_process->disconnect(this);
    // Deleted later because the error can be raised inside start(), after which start_in_own_group
    // still reads the process id.
    m_process->deleteLater();
    m_process = nullptr;
    m_failure = ui_text(texts::SAVE_NO_ENCODER).arg(QLatin1String(ENCODER_PROGRAM));
    close(false);
}

// The sync and the rename, or the file dropped, off the caller's thread.
void SaveJob::close(bool commit)
{
    m_step = new QFutureWatcher<Step>(this);
    connect(m_step, &QFutureWatcherBase::finished, this, &SaveJob::closed);
    m_step->setFuture(QtConcurrent::run([this, commit] {
        Step step;
        // The encoder has ended before a commit, so the file is complete when it is renamed.
        step.saved = commit && commit_replacement(*m_out, &step.error);
        if (!step.saved)
            m_out->cancelWriting();
        m_out.reset();  // an uncommitted file goes with it
        return step;
    }));
}

void SaveJob::closed()
{
    // A file in place counts as saved even if a cancel came late. Next, the encoder's failure goes
    // before the step's own error; with neither, the file was dropped because of a cancel.
    const Step step = m_step->result();
    m_step->deleteLater();
    m_step = nullptr;
    m_movie.reset();
    if (step.saved)
        finish(Outcome::saved);
    else if (!m_failure.isEmpty() || !step.error.isEmpty())
        finish(Outcome::failed, !m_failure.isEmpty() ? m_failure : step.error);
    else
        finish(Outcome::cancelled);
}

void SaveJob::finish(Outcome outcome, const QString& message)
{
    // State and result are settled before the signal, so a receiver may read result() or start the
    // next job at once.
    m_running = false;
    m_result = Result{outcome, message};
    emit finished(m_result);
}
