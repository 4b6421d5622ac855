// Where a helper program installed with the renderer lies (the clip
// converter, the encoder): beside the program, as in the build tree, else in
// the libexec folder at its installed place relative to the program's.
#pragma once

#include <unistd.h>

#include <string>

inline std::string helper_path(const std::string& program_folder, const char* name)
{
    const std::string beside = program_folder + "/" + name;
    if (access(beside.c_str(), X_OK) == 0)
        return beside;
    return program_folder + "/" KAVRO_LIBEXEC_FROM_BIN "/" + name;
}
