// One Save without a window: the movie shown, copied as it is (AVI) or
// converted by the encoder program (MP4, WebM), into a file that replaces its
// target only when whole. Nothing runs on the caller's thread but the
// bookkeeping: the copy, the sync and the rename run on a worker thread, the
// encoder as a child process.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QProcess>
#include <QString>
#include <atomic>
#include <memory>

#include "fd.h"
#include "output_formats.h"

class QSaveFile;

class SaveJob : public QObject {
    Q_OBJECT
public:
    enum class Outcome { saved, failed, cancelled };
    struct Result {
        Outcome outcome = Outcome::failed;
        QString message;  // for failed: why, in the user's language
    };

    explicit SaveJob(QObject* parent = nullptr);
    ~SaveJob() override;

    // movie: an open descriptor of the movie (the job reads a description
    // of its own, so the caller may close it at once). encoder: the encoder
    // program, for every format but the AVI itself. transparent: the movie's
    // background is saved transparent where format carries that.
    void start(int movie, const QString& target, const OutputFormat& format, const QString& encoder,
               bool transparent = false);
    // Ends the job; finished(cancelled) follows, unless the file was already
    // being renamed into place (then finished(saved)).
    void cancel();
    bool isRunning() const { return m_running; }
    // The last finished() result.
    const Result& result() const { return m_result; }

signals:
    // Frames converted of the movie's total; an AVI copy tells none.
    void progress(int done, int total);
    // Exactly once for each start(), never from within it.
    void finished(const SaveJob::Result& result);

private:
    void targetOpened();
    void encoderOutput();
    void encoderFinished(int exit_code, QProcess::ExitStatus status);
    void encoderFailedToStart(QProcess::ProcessError error);
    void close(bool commit);
    void closed();
    void finish(Outcome outcome, const QString& message = {});

    bool m_running = false;
    Result m_result;
    const OutputFormat* m_format = &DEFAULT_OUTPUT_FORMAT;
    QString m_encoder;
    bool m_transparent = false;
    QString m_failure;  // why the encoder failed, told once its file is dropped
    Fd m_movie;
    std::unique_ptr<QSaveFile> m_out;  // touched by one thread at a time
    QProcess* m_process = nullptr;
    QByteArray m_progress;  // the encoder's unfinished line
    bool m_converted = false;  // the encoder told every frame done
    // A worker thread's step: whether the file is in place, else why not
    // (empty: cancelled or dropped as asked).
    struct Step {
        bool saved = false;
        QString error;
    };
    QFutureWatcher<Step>* m_step = nullptr;
    std::atomic<bool> m_cancel{false};
};
