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
