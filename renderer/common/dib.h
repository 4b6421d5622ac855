// Rows of a device-independent bitmap, as frames are stored both in frame
// images and in the movie.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes per pixel row, padded to four; the movie's pixels are a byte each.
inline std::size_t frame_stride(std::uint32_t width, std::uint32_t bytes_per_pixel = 1)
{
    return (static_cast<std::size_t>(width) * bytes_per_pixel + 3) / 4 * 4;
}
