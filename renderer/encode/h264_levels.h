// The H.264 levels by the limits a title movie can reach: the frame's size
// and the macroblocks a second. The rest (bit rate, decoded picture buffer)
// stays far inside any level that holds the frame, for still text with few
// reference frames.
#pragma once

#include <iterator>

struct H264Level {
    int level_idc;          // as the stream states it: 31 is level 3.1
    long max_macroblocks_per_second;
    long max_frame_macroblocks;
};

// Level 1b, which differs from 1.1 only in its bit rate, is left out.
inline constexpr H264Level H264_LEVELS[] = {
    {10, 1485, 99},         {11, 3000, 396},        {12, 6000, 396},        {13, 11880, 396},
    {20, 11880, 396},       {21, 19800, 792},       {22, 20250, 1620},      {30, 40500, 1620},
    {31, 108000, 3600},     {32, 216000, 5120},     {40, 245760, 8192},     {41, 245760, 8192},
    {42, 522240, 8704},     {50, 589824, 22080},    {51, 983040, 36864},    {52, 2073600, 36864},
    {60, 4177920, 139264},  {61, 8355840, 139264},  {62, 16711680, 139264},
};

// The highest level, which frames beyond every level's limits are stated
// as: they are made all the same, as before there were levels to state.
inline constexpr const H264Level& H264_TOP_LEVEL = H264_LEVELS[std::size(H264_LEVELS) - 1];

// The lowest level whose limits hold the coded size (sides already even) at
// this rate, or H264_TOP_LEVEL when none does. Besides the frame's
// macroblocks, neither side may exceed the square root of eight times them.
constexpr const H264Level& h264_level_for(int width, int height, int frames_per_second)
{
    const long columns = (width + 15) / 16;
    const long rows = (height + 15) / 16;
    const long frame = columns * rows;
    for (const H264Level& level : H264_LEVELS) {
        const long side_limit = 8 * level.max_frame_macroblocks;
        if (frame <= level.max_frame_macroblocks && columns * columns <= side_limit && rows * rows <= side_limit &&
            frame * frames_per_second <= level.max_macroblocks_per_second)
            return level;
    }
    return H264_TOP_LEVEL;
}
