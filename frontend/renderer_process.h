// Starting the renderer, and the clip converter it runs, as child processes
// of the dialog that it never waits for.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

constexpr char RENDERER_NAME[] = "kavroavi2";

// The renderer to run: RENDERER_NAME in program_folder when it is there,
// else the one on PATH; empty when there is none.
QString find_renderer(const QString& program_folder);

// The clip converter the renderer runs: beside a renderer in program_folder
// (the build tree), else in its folder under libexec (as installed).
QString find_clip_converter(const QString& program_folder);

// Starts program in a process group of its own, so that ending the group
// ends whatever it started too (the clip converter); it also dies with us.
void start_in_own_group(QProcess& process, const QString& program, const QStringList& args);

// Ends the process's group at once; returns when the process has ended.
void kill_group(QProcess& process);
