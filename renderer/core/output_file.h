// The movie's output file. A regular file (or a name not yet taken) is
// written as a new file in the same folder, unnamed where the filesystem
// allows it, and given the name only when every byte is in: whatever stops
// the run, even SIGKILL, the earlier file of that name keeps its bytes, no
// half movie ever carries the name and nothing is left behind. Every step
// after the open goes through the folder's descriptor, so a folder renamed
// meanwhile, or a real path of any length, changes nothing. Devices and
// pipes are written as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_id.h"

struct MovieOutput {
    int fd = -1;
    int folder = -1;       // the folder the movie is named in, while it is written
    std::string name;      // the movie's name in that folder
    std::string temp;      // the named file written beside it, while it has a name
    bool unnamed = false;  // written into an unnamed file, named at commit
    bool replaces = false; // a file of that name is there, to be replaced
    unsigned mode = 0;     // the earlier file's mode, given again once written
    FileId written;        // the file written, whatever name it has
};

// Every signal whose default action ends the process (Ctrl-C, kill, a closed
// terminal, a quit key, a CPU limit, an alarm, a user signal, a crash)
// removes a temporary file and kills the helpers running before it ends the
// process; from here on.
void install_cleanup_handlers();

// Opens the output as the shell's ">" would (one open of the name, links
// followed by the kernel's rules), then decides on the descriptor; false (and
// nothing created) when it cannot be: an existing file the user may not open
// for writing, or may not replace in a sticky folder, a folder where the
// movie could not be named (append-only, immutable, not writable), a FIFO
// without a reader, and one of inputs. A regular file is replaced (or created
// when missing) through a link and keeps its mode, owner, group, ACL and
// extended attributes where the user may set them.
bool open_output(MovieOutput& out, const char* path, const std::vector<FileId>& inputs);

// The caller's standard output (open as fd) as the movie, written as it is,
// like a device or pipe; false when it is one of inputs.
bool open_standard_output(MovieOutput& out, int fd, const std::vector<FileId>& inputs);

// The movie is complete: closes the file and gives it the output's name.
// False when that fails; the temporary file is then removed.
bool commit_output(MovieOutput& out);

// The movie is not to be kept: closes the file, removes a temporary file.
void discard_output(MovieOutput& out);
