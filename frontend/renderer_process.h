// Starting the renderer as a child process with raw argument bytes (a
// Shift_JIS title may hold any byte but zero) and waiting for it.
#pragma once

#include <string>
#include <vector>

constexpr char RENDERER_NAME[] = "kavroavi2";

struct RendererRun {
    bool started = false;
    int exit_code = -1;      // 128 + signal number when it was killed
    std::string first_line;  // of its standard output, without the line end
};

// Runs RENDERER_NAME with args in the current working folder: from
// program_folder when it is there, otherwise found on PATH. No shell sees
// the arguments. Blocks until the renderer has ended.
RendererRun run_renderer_program(const std::string& program_folder, const std::vector<std::string>& args);

#include <QProcess>
#include <QString>
#include <QStringList>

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
