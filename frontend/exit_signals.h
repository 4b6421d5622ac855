// The signals that end a desktop program (SIGTERM, SIGINT, SIGHUP): the
// renderer's process group is ended at once, inside the handler, and the
// dialog is then told so that it closes as Close would.
#pragma once

#include <QObject>

class QSocketNotifier;

class ExitSignals : public QObject {
    Q_OBJECT
public:
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;  // the former handlers come back

signals:
    // A second signal of these, before the first was handled, ends the
    // program at once as the signal's default would.
    void caught(int signal);

private:
    void readPipe();
    QSocketNotifier* m_notifier = nullptr;
};
