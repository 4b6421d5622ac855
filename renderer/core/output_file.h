// The movie's output file. A regular file (or a name not yet taken) is
// written as a new file in the same folder, unnamed where the filesystem
// allows it, and given the name only when every byte is in: whatever stops
// the run, even SIGKILL, the earlier file of that name keeps its bytes, no
// half movie ever carries the name and nothing is left behind. Devices and
// pipes are written as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_id.h"

struct MovieOutput {
    int fd = -1;
    std::string path;  // the name the movie ends up under, links followed
    std::string temp;  // the named file written beside it, while it has a name
    bool unnamed = false;  // written into an unnamed file, named at commit
};

// The signals that end a run a user gave up on (Ctrl-C, kill, a closed
// terminal, a CPU limit) remove a temporary file and kill a clip converter
// before they end the process; from here on.
void install_cleanup_handlers();

// Opens the output; false (and nothing created) when it cannot be: as the
// shell's ">" and cp, an existing file the user may not open for writing, or
// may not replace in a sticky folder, is refused; a FIFO without a reader
// too, at once. A link is followed to its target, which is replaced (or
// created when missing) and keeps its mode, owner, ACL and extended
// attributes where the user may set them.
bool open_output(MovieOutput& out, const char* path);

// Standard output as the movie, written as it is, like a device or pipe.
bool open_standard_output(MovieOutput& out);

// The movie is complete: closes the file and gives it the output's name.
// False when that fails; the temporary file is then removed.
bool commit_output(MovieOutput& out);

// The movie is not to be kept: closes the file, removes a temporary file.
void discard_output(MovieOutput& out);

// Whether path is one of the files in inputs, by any name or link.
bool is_one_of(const char* path, const std::vector<FileId>& inputs);

// The file at path, when there is one.
bool file_id(const char* path, FileId& id);

// Whether path is a regular file. A FIFO must not block the caller until a
// writer comes, so this never waits.
bool is_regular_file(const char* path);
