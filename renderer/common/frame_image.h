// A frame's picture: width x height palette indices, a byte each, rows
// bottom-up as the movie stores them, each padded to stride bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block.h"
#include "dib.h"

struct FrameImage {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    Block pixels;  // zero-filled (black) when made; null: no image

    explicit operator bool() const { return pixels != nullptr; }
    // Row y counted down from the top.
    std::uint8_t* row_from_top(std::int64_t y) const
    {
        return pixels.get() + static_cast<std::size_t>(height - 1 - y) * stride;
    }
};

// An all-black image; without pixels when width or height is below 1 or
// memory is short. The caller has checked the size against what the movie
// can hold.
inline FrameImage new_frame_image(int width, int height)
{
    FrameImage image;
    if (width < 1 || height < 1)
        return image;
    image.stride = frame_stride(static_cast<std::uint32_t>(width));
    image.pixels = new_block(image.stride * static_cast<std::size_t>(height));
    if (image.pixels != nullptr) {
        image.width = width;
        image.height = height;
    }
    return image;
}
