// Rows of an 8-bit device-independent bitmap, as frames are stored both in
// frame images and in the movie.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes per pixel row, padded to four.
inline std::size_t frame_stride(std::uint32_t width) { return (static_cast<std::size_t>(width) + 3) / 4 * 4; }
