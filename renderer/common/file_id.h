// A file by device and inode: the same file whatever name or link reached it.
#pragma once

#include <sys/stat.h>

#include <cstdint>

struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    static FileId of(const struct stat& st) { return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}; }
    bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};
