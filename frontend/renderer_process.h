// Starting the renderer, which may run the clip converter, as a child process
// of the dialog that it never waits for.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

#include "contract.h"

constexpr const char* RENDERER_NAME = RENDERER_PROGRAM;

// The renderer to run: RENDERER_NAME in program_folder when it is there,
// else the one on PATH; empty when there is none.
QString find_renderer(const QString& program_folder);

// Starts program in a process group of its own, so that ending the group
// ends whatever it started too (the clip converter); it also dies with us.
// in and out, when not negative, become its standard input and output in
// place of the process's channels.
void start_in_own_group(QProcess& process, const QString& program, const QStringList& args, int in = -1,
                        int out = -1);

// Ends the process's group at once without waiting: its finished() follows.
void signal_group(QProcess& process);

// Ends the process's group at once; returns when the process has ended.
void kill_group(QProcess& process);

// The group of the child started last, forgotten once it has ended, so that
// a signal handler can end it (async-signal-safe).
void forget_running_group();
void end_running_group();

// The renderer's failure lines (contract.h), each its own kind, so that the
// dialog's choice of text is a switch the compiler checks for every kind.
enum class RendererFailure { font, title, size, wave, open, write, memory, unknown };

// The kind of the renderer's first line (without its line end); unknown for
// any line the renderer does not print.
RendererFailure renderer_failure(const std::string& first_line);
