// One Make without a window: the renderer, then, when it refused an input,
// which one and why, then one result.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QProcess>
#include <QSize>
#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "inputs.h"
#include "title_looks.h"

class MakeJob : public QObject {
    Q_OBJECT
public:
    enum class Outcome { made, failed, cancelled };
    enum class Severity { none, warning, error };
    struct Result {
        Outcome outcome = Outcome::failed;
        QString message;  // for failed
        Severity severity = Severity::none;
    };

    // renderer: the program to run, found by the caller; the movie is made
    // in the working folder.
    MakeJob(const QString& renderer, QObject* parent = nullptr);
    ~MakeJob() override;

    void start(const QString& title, QSize size, const TitleLooks& looks = {});
    // Ends whatever runs now; finished(cancelled) follows at once.
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    // Exactly once for each start().
    void finished(const MakeJob::Result& result);

private:
    void rendererFinished(int exit_code, QProcess::ExitStatus status);
    void rendererFailedToStart(QProcess::ProcessError error);
    void diagnose(bool font, const std::string& first_line);
    void diagnosed();
    void stopRenderer();
    void stopDiagnosis();
    void finish(Outcome outcome, const QString& message = {}, Severity severity = Severity::none);

    QString m_renderer;
    bool m_running = false;
    QProcess* m_process = nullptr;
    QFutureWatcher<std::vector<InputReport>>* m_diagnosis = nullptr;
    std::shared_ptr<std::atomic<bool>> m_diagnosis_abandoned;  // read by the check between clips
    QString m_font;  // the family asked for; empty: the usual lookup
    std::string m_render_line;  // the renderer's own words, shown as the detail
};
