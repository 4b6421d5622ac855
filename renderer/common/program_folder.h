// Where the running program lies, to find the files installed with it.
#pragma once

#include <unistd.h>

#include <string>

// The folder of the running program, without its final slash; empty when unknown.
inline std::string program_folder()
{
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size())
        return {};
    path.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
