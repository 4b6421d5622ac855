#include "standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

#include "file_id.h"

namespace {

// Whether path (nullptr: standard output) is the file or pipe open as fd.
bool is_open_as(const char* path, int fd)
{
    struct stat a {}, b {};
    if (fstat(fd, &b) != 0)
        return false;
    const bool found = path == nullptr ? fstat(STDOUT_FILENO, &a) == 0 : stat(path, &a) == 0;
    return found && FileId::of(a) == FileId::of(b);
}

bool same_file(int a, int b)
{
    struct stat sa {}, sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && FileId::of(sa) == FileId::of(sb);
}

}  // namespace

StandardStreams::StandardStreams(const char* destination)
{
    // A line for the user must not land in the movie's destination, nor
    // anything ours or a library's in the same file or pipe as standard error.
    const bool output_is_destination = is_open_as(destination, STDOUT_FILENO);
    const bool error_is_destination = is_open_as(destination, STDERR_FILENO);
    const int output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int error = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int run_error = error_is_destination ? open("/dev/null", O_WRONLY | O_CLOEXEC) : error;
    if (output < 0 || error < 0 || run_error < 0) {
        // No descriptor to spare: left as they are, the line kept apart.
        for (int fd : {output, error, run_error == error ? -1 : run_error})
            if (fd >= 0)
                close(fd);
        if (error_is_destination) {
            const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null >= 0) {
                dup2(null, STDERR_FILENO);
                close(null);
            }
        }
        m_messages = output_is_destination ? STDERR_FILENO : STDOUT_FILENO;
        return;
    }
    m_output = output;
    m_error = error;
    m_run_error = run_error;
    m_messages = !output_is_destination ? m_output : error_is_destination ? -1 : m_error;
    set_aside();
}

StandardStreams::~StandardStreams()
{
    if (m_output == STDOUT_FILENO)
        return;
    give_back();
    close(m_output);
    if (m_run_error != m_error)
        close(m_run_error);
    close(m_error);
}

void StandardStreams::messages_not_to(int movie)
{
    if (m_messages >= 0 && same_file(movie, m_messages))
        m_messages = m_messages != m_error && !same_file(movie, m_error) ? m_error : -1;
}

void StandardStreams::give_back()
{
    if (m_aside) {
        // What a library left in the C streams' buffers goes where it was
        // written to.
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_output, STDOUT_FILENO);
        dup2(m_error, STDERR_FILENO);
        m_aside = false;
    }
}

void StandardStreams::set_aside()
{
    if (!m_aside && m_output != STDOUT_FILENO) {
        dup2(m_run_error, STDOUT_FILENO);
        dup2(m_run_error, STDERR_FILENO);
        m_aside = true;
    }
}
