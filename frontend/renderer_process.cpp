#include "renderer_process.h"

#include <sys/prctl.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <csignal>

QString find_renderer(const QString& program_folder)
{
    const QString own = QDir(program_folder).filePath(QLatin1String(RENDERER_NAME));
    if (!program_folder.isEmpty() && QFileInfo(own).isExecutable() && QFileInfo(own).isFile())
        return own;
    return QStandardPaths::findExecutable(QLatin1String(RENDERER_NAME));
}

QString find_clip_converter(const QString& program_folder)
{
    const QDir folder(program_folder);
    const QString beside = folder.filePath(QStringLiteral("kavroclip"));
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QDir::cleanPath(folder.filePath(QStringLiteral(KAVRO_LIBEXEC_FROM_BIN "/kavroclip")));
}

void start_in_own_group(QProcess& process, const QString& program, const QStringList& args)
{
    process.setChildProcessModifier([] {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    process.start(program, args, QIODevice::ReadOnly);
}

void kill_group(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.kill();
    process.waitForFinished(1000);
}
