/*
 * Carries Unix signals into the Qt event loop through a pipe: the handler writes the signal's
 * number, and a socket notifier wakes readPipe(), which emits it. The pipe and the saved handlers
 * are global because a signal handler is given no object. An instance made while another holds the
 * pipe stays inert, with a null notifier.
 */
#include "exit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <iterator>

#include "renderer_process.h"

namespace {

constexpr int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_pending = 0;
struct sigaction g_former[std::size(SIGNALS)];

// Only async-signal-safe calls: the group goes before anything else can hang.
void on_signal(int signal)
{
    // The interrupted code may be about to read errno, which the calls below can change.
    const int saved_errno = errno;
    end_running_group();
    if (g_pending) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    g_pending = 1;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved_errno;
}

}  // namespace

ExitSignals::ExitSignals(QObject* parent) : QObject(parent)
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;  // one at a time; without a pipe the default actions stay
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ExitSignals::readPipe);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(SIGNALS); ++i)
        sigaction(SIGNALS[i], &action, &g_former[i]);
}

ExitSignals::~ExitSignals()
{
    if (m_notifier == nullptr)
        return;
    // The former handlers return before the pipe closes, so on_signal cannot write to a closed
    // descriptor.
    for (std::size_t i = 0; i < std::size(SIGNALS); ++i)
        sigaction(SIGNALS[i], &g_former[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_pending = 0;
}

void ExitSignals::readPipe()
{
    // One byte is one signal; bytes left in the pipe activate the notifier again.
    unsigned char byte = 0;
    if (::read(g_pipe[0], &byte, 1) == 1)
        emit caught(byte);
}
