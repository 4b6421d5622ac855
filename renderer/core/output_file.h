// The movie's output file. A regular file (or a name not yet taken) is
// written as a new file beside it and renamed over the name only when every
// byte is in, so whatever stops the run, the earlier file of that name keeps
// its bytes and no half movie ever carries the name. Devices and pipes are
// written as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MovieOutput {
    int fd = -1;
    std::string path;  // the name the movie ends up under, links followed
    std::string temp;  // the file written beside it; empty when written directly
};

// Opens the output; false (and nothing created) when it cannot be. Until the
// output is committed or discarded, SIGINT, SIGTERM and SIGHUP remove the
// temporary file before they end the process.
bool open_output(MovieOutput& out, const char* path);

// Standard output as the movie, written as it is, like a device or pipe.
bool open_standard_output(MovieOutput& out);

// The movie is complete: closes the file and gives it the output's name.
// False when that fails; the temporary file is then removed.
bool commit_output(MovieOutput& out);

// The movie is not to be kept: closes the file, removes a temporary file.
void discard_output(MovieOutput& out);

// Whether path is one of the files in inputs, by any name or link.
bool is_one_of(const char* path, const std::vector<std::string>& inputs);

// Whether path is a regular file. A FIFO must not block the caller until a
// writer comes, so this never waits.
bool is_regular_file(const char* path);
