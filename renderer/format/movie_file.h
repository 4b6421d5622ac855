// The movie's output: its bytes in file order, written once, front to back,
// so that a pipe or a device serves as well as a file. Small pieces collect
// in a buffer and the kernel gets large writes. On a file that may have holes,
// whole pages of zeros are not written at all: the file reads them back as
// zeros and they take no disk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block.h"

class MovieFile {
public:
    // Small pieces collect here; a piece that does not fit goes out with them.
    // Small, because every fresh page costs a fault and the pieces written
    // next are still in the cache: a larger buffer was slower on small frames
    // and no faster on large ones.
    static constexpr std::size_t BUFFER = 64 * 1024;

    // fd stays the caller's and is written from where it stands. Pages of
    // zeros are skipped only on an empty regular file written from its start.
    explicit MovieFile(int fd);
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    // Whether the buffer could be had; without it nothing is written.
    bool ready() const { return m_buffer != nullptr; }

    void put(const std::uint8_t* data, std::size_t size);
    void put_zeros(std::size_t size);

    // Writes what waits in the buffer and gives the file its length (a movie
    // that ends in a hole must still reach its last byte). False when any
    // byte failed to reach the file; the first failure stops every write after it.
    bool finish();

    bool failed() const { return m_failed; }
    bool skips_zero_pages() const { return m_holes; }
    std::uint64_t length() const { return m_length; }

private:
    bool write_out(const std::uint8_t* a, std::size_t an, const std::uint8_t* b, std::size_t bn);
    void flush();
    void put_zeros_written(std::size_t size);

    int m_fd;
    bool m_holes;
    Block m_buffer;
    std::size_t m_used = 0;        // bytes waiting in the buffer
    std::uint64_t m_length = 0;    // bytes given so far, holes included
    bool m_ends_in_hole = false;   // the last bytes given were skipped
    bool m_failed = false;
};
