// A frame's picture: width x height pixels in the image's own format, rows
// bottom-up as the movie stores them, each padded to stride bytes; and the
// one way glyphs are painted into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "block.h"
#include "colours.h"
#include "dib.h"

// How a pixel is stored. Black is all zeros in every format, so that fresh
// memory and skipped pages are black; a white pixel's bytes each hold white.
struct PixelFormat {
    std::uint32_t bytes_per_pixel;
    std::uint8_t white;
};

// The title movie's: a palette index a byte, the background's colour and the
// text's alternating through the palette ("black" and "white" below are
// index 0 and index 1, whatever colours they show).
constexpr PixelFormat PALETTE_8{1, 1};

// The colour of a PALETTE_8 index, as 0xRRGGBB.
constexpr std::uint32_t palette_8_colour(std::uint32_t index, const TitleColours& colours = DEFAULT_COLOURS)
{
    return index % 2 == 0 ? colours.background : colours.text;
}

struct FrameImage {
    PixelFormat format = PALETTE_8;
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
inline FrameImage new_frame_image(int width, int height, PixelFormat format = PALETTE_8)
{
    FrameImage image;
    image.format = format;
    if (width < 1 || height < 1)
        return image;
    image.stride = frame_stride(static_cast<std::uint32_t>(width), format.bytes_per_pixel);
    image.pixels = new_block(image.stride * static_cast<std::size_t>(height));
    if (image.pixels != nullptr) {
        image.width = width;
        image.height = height;
    }
    return image;
}

// Pixels of one row of a frame: columns [begin, end) of stored row `row`
// (rows bottom-up, as in the image), inside the frame. The runs of one
// glyph never overlap.
struct WhiteRun {
    std::uint32_t row;
    std::uint32_t begin;
    std::uint32_t end;
};

// Paints the runs white, or black to clear them again: the typed
// characters' frames, the whole title and its glyphs' boxes all go through
// here.
inline void paint_runs(const FrameImage& image, const std::vector<WhiteRun>& runs, bool white = true)
{
    // Copies: the stores could otherwise be taken to change the image's fields.
    const std::size_t bytes = image.format.bytes_per_pixel;
    const std::size_t stride = image.stride;
    const int value = white ? image.format.white : 0;
    std::uint8_t* pixels = image.pixels.get();
    if (bytes == 1) {
        // The movie's format, on the hot path: no multiplying a run's columns.
        for (const WhiteRun& run : runs)
            std::memset(pixels + run.row * stride + run.begin, value, run.end - run.begin);
        return;
    }
    for (const WhiteRun& run : runs)
        std::memset(pixels + run.row * stride + run.begin * bytes, value, (run.end - run.begin) * bytes);
}
