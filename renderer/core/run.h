// One run of the renderer: the command line in, a title movie out.
#pragma once

// Prints at most one line on standard output; returns the exit code.
int run_renderer(int argc, const char* const* argv);
