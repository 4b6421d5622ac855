// One-owner memory blocks for the renderer: zero-filled, released by their
// owner going out of scope, and "none" (null) when memory cannot be had.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "out_of_memory.h"

// Small blocks come from calloc; frame-sized ones are mapped whole.
struct BlockDeleter {
    std::size_t mapped = 0;  // length of the mapping, 0 for calloc's blocks
    void operator()(std::uint8_t* p) const
    {
        if (mapped != 0)
            munmap(p, mapped);
        else
            std::free(p);
    }
};

using Block = std::unique_ptr<std::uint8_t[], BlockDeleter>;

// A fresh page costs a fault at its first write, and a fault is dear on a
// virtual machine: larger blocks get their pages in one call, and
// frame-sized ones are mapped on huge pages (a fault for each huge page
// instead of one for each small one), where the pages never written cost
// nothing.
constexpr std::size_t PAGE = 4096;
constexpr std::size_t POPULATED_BLOCK = 64u << 10;
constexpr std::size_t HUGE_PAGE = 2u << 20;

// Zero-filled; none (null) when memory cannot be had, never an exception.
inline Block new_block(std::size_t size)
{
    if (size >= HUGE_PAGE) {
        // Mapped memory reads as zeros; a huge page more, to align the start.
        const std::size_t length = (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        void* map = mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            note_out_of_memory();
            return nullptr;
        }
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(map);
        const std::uintptr_t aligned = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        if (aligned > start)
            munmap(map, aligned - start);
        if (start + HUGE_PAGE > aligned)
            munmap(reinterpret_cast<void*>(aligned + length), start + HUGE_PAGE - aligned);
        madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // advice only
        return Block(reinterpret_cast<std::uint8_t*>(aligned), BlockDeleter{length});
    }
    Block block(static_cast<std::uint8_t*>(std::calloc(size ? size : 1, 1)));
    if (block == nullptr)
        note_out_of_memory();
    if (block != nullptr && size >= POPULATED_BLOCK) {
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block.get());
        const std::uintptr_t first = (start + PAGE - 1) / PAGE * PAGE;
        const std::uintptr_t last = (start + size) / PAGE * PAGE;
        if (last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);  // advice only
    }
    return block;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A stream closed by its owner going out of scope; a failed close is not
// seen, so only streams that were read, or are closed by hand, belong here.
using File = std::unique_ptr<std::FILE, FileCloser>;
