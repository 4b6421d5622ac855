#include "renderer_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

RendererRun run_renderer_program(const std::string& program_folder, const std::vector<std::string>& args)
{
    RendererRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return run;
    Fd out{fds[0]};
    Fd in{fds[1]};

    SpawnActions spawn;
    posix_spawn_file_actions_adddup2(&spawn.actions, in.fd, STDOUT_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(RENDERER_NAME));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Our own folder first, as on the platform the tool was made for; then PATH.
    const std::string own = program_folder + "/" + RENDERER_NAME;
    pid_t pid = 0;
    int rc;
    if (!program_folder.empty() && access(own.c_str(), X_OK) == 0)
        rc = posix_spawn(&pid, own.c_str(), &spawn.actions, nullptr, argv.data(), environ);
    else
        rc = posix_spawnp(&pid, RENDERER_NAME, &spawn.actions, nullptr, argv.data(), environ);
    close(in.fd);
    in.fd = -1;
    if (rc != 0)
        return run;
    run.started = true;

    // Keep reading to the end so that a talkative child never blocks on a full pipe.
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(out.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (output.size() < 4096)
            output.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    const std::size_t end = output.find_first_of("\r\n");
    run.first_line = output.substr(0, end);
    return run;
}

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
