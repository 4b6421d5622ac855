/*
 * Finds the renderer, runs a child in a process group of its own, ends that whole group, and turns
 * the renderer's first line into a failure kind. The group of the child started last sits in one
 * process-wide atomic, so that a signal handler can read it. Both functions that end a process
 * clear that value before they send the signal.
 */
#include "renderer_process.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>
#include <csignal>
#include <iterator>
#include <utility>

#include "contract.h"

QString find_renderer(const QString& program_folder)
{
    const QString own = QDir(program_folder).filePath(QLatin1String(RENDERER_NAME));
    // An empty folder would make the path relative to the current folder, so only PATH is searched
    // then.
    if (!program_folder.isEmpty() && QFileInfo(own).isExecutable() && QFileInfo(own).isFile())
        return own;
    return QStandardPaths::findExecutable(QLatin1String(RENDERER_NAME));
}

namespace {
std::atomic<pid_t> g_running_group{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read inside a signal handler");
}  // namespace

void forget_running_group() { g_running_group.store(0); }

void end_running_group()
{
    const pid_t group = g_running_group.load();
    // 0 stands for no child; passed to kill, it would end the dialog's own group.
    if (group > 0)
        ::kill(-group, SIGKILL);
}

void start_in_own_group(QProcess& process, const QString& program, const QStringList& args, int in, int out)
{
    // Qt has set up the channels by now; these descriptors replace them.
    if (in >= 0)
        process.setStandardInputFile(QProcess::nullDevice());
    if (out >= 0)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setChildProcessModifier([in, out] {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // dup2 returns its target on success, so any other value ends the child before the program
        // can run on the wrong files.
        if ((in >= 0 && dup2(in, 0) != 0) || (out >= 0 && dup2(out, 1) != 1))
            _exit(127);
    });
    process.start(program, args, QIODevice::ReadOnly);
    // The child makes its group before it runs the program; a signal that
    // comes sooner still ends it by its parent-death signal.
    if (process.processId() > 0)
        g_running_group.store(static_cast<pid_t>(process.processId()));
}

void signal_group(QProcess& process)
{
    forget_running_group();
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    // Reaches a child that has not made its group yet, which the group signal misses.
    process.kill();
}

void kill_group(QProcess& process)
{
    forget_running_group();
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.kill();
    // Waits one second at most. finished() can be delivered in here, so a caller that must not
    // react to it disconnects first.
    process.waitForFinished(1000);
}

RendererFailure renderer_failure(const std::string& first_line)
{
    static constexpr std::pair<const char*, RendererFailure> KINDS[] = {
        {MSG_FONT, RendererFailure::font},   {MSG_TITLE, RendererFailure::title}, {MSG_SIZE, RendererFailure::size},
        {MSG_WAVE, RendererFailure::wave},   {MSG_OPEN, RendererFailure::open},   {MSG_WRITE, RendererFailure::write},
        {MSG_MEMORY, RendererFailure::memory}};
    // Compares the counts only: a message added to the contract stops the build until it gets a
    // row here.
    static_assert(std::size(KINDS) == std::size(RENDERER_MESSAGES), "a renderer message without its kind");
    for (const auto& [message, kind] : KINDS)
        if (first_line + "\n" == message)
            return kind;
    return RendererFailure::unknown;
}
