// One-owner memory blocks for the renderer: zero-filled, released by their
// owner going out of scope, and "none" (null) when memory cannot be had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

using Block = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// calloc rather than new: a large zero block costs no page writes, and failure
// is a null result rather than an exception.
inline Block new_block(std::size_t size)
{
    return Block(static_cast<std::uint8_t*>(std::calloc(size ? size : 1, 1)));
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A stream closed by its owner going out of scope; a failed close is not
// seen, so only streams that were read, or are closed by hand, belong here.
using File = std::unique_ptr<std::FILE, FileCloser>;
