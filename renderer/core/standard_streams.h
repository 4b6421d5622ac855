// Descriptors 1 and 2 while a movie is made. Libraries write to them as they
// please (fontconfig's debug output goes to standard output), so for the run
// standard output points where standard error does, and standard error to
// /dev/null when it is the movie's destination; the caller's standard output
// is kept aside, for the movie or for the run's one line. Put back as they
// were when the object goes.
#pragma once

#include <unistd.h>

class StandardStreams {
public:
    // destination: the output's path; nullptr for standard output itself.
    explicit StandardStreams(const char* destination);
    ~StandardStreams();
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    // The caller's standard output.
    int output() const { return m_output; }
    // Where the run's line goes: standard error when standard output is the
    // movie's destination, nowhere when both are; -1 for nowhere.
    int messages() const { return m_messages; }
    // The same once the caller's descriptors are back: 1, 2 or -1.
    int messages_given() const
    {
        return m_messages < 0 ? -1 : m_messages == m_output ? STDOUT_FILENO : STDERR_FILENO;
    }
    // The same check once the movie is open: "-o /dev/stdout" and the like.
    void messages_not_to(int movie);

    // f() with 1 and 2 as the caller gave them, for opening a path that
    // names them (/dev/stdout, /proc/self/fd/2).
    template <typename F>
    auto as_given(F f)
    {
        give_back();
        struct Again {
            StandardStreams& s;
            ~Again() { s.set_aside(); }
        } again{*this};
        return f();
    }

private:
    void give_back();
    void set_aside();

    int m_output = 1;     // the caller's 1, or 1 itself when no copy could be made
    int m_error = 2;      // the caller's 2
    int m_run_error = 2;  // what 1 and 2 are during the run
    int m_messages = 1;
    bool m_aside = false;
};
