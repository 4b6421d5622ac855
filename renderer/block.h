// One-owner memory blocks for the renderer: zero-filled, released by their
// owner going out of scope, and "none" (null) when memory cannot be had.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

using Block = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// Blocks this large (frames of big movies) go on huge pages: the first write
// to each fresh 4 KiB page costs a fault, hundreds for a frame, and a fault is
// dear on a virtual machine.
constexpr std::size_t HUGE_PAGE = 2u << 20;
constexpr std::size_t PAGE = 4096;
constexpr std::size_t POPULATED_BLOCK = 64u << 10;

// calloc rather than new: a small zero block costs no page writes, and failure
// is a null result rather than an exception.
inline Block new_block(std::size_t size)
{
    if (size < HUGE_PAGE) {
        Block block(static_cast<std::uint8_t*>(std::calloc(size ? size : 1, 1)));
        if (block != nullptr && size >= POPULATED_BLOCK) {
            // Fresh pages all at once, in one call rather than a fault each.
            const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block.get());
            const std::uintptr_t first = (start + PAGE - 1) / PAGE * PAGE;
            const std::uintptr_t last = (start + size) / PAGE * PAGE;
            if (last > first)
                madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);  // advice only
        }
        return block;
    }
    void* p = nullptr;
    if (posix_memalign(&p, HUGE_PAGE, size) != 0)
        return nullptr;
    madvise(p, (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE, MADV_HUGEPAGE);  // advice only
    std::memset(p, 0, size);
    return Block(static_cast<std::uint8_t*>(p));
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A stream closed by its owner going out of scope; a failed close is not
// seen, so only streams that were read, or are closed by hand, belong here.
using File = std::unique_ptr<std::FILE, FileCloser>;
