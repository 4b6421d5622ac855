// Which characters draw nothing: the renderer refuses a title of only these,
// and the dialog tells the user so before it runs the renderer.
#pragma once

#include <cstdint>

// Whether code draws nothing: a white space character (Unicode's White_Space
// property), a default-ignorable one (Default_Ignorable_Code_Point: zero-width
// spaces and joiners, format and bidirectional controls, variation
// selectors, U+FEFF, the Hangul fillers) or a control character (C0, DEL, C1).
inline bool is_blank_character(std::uint16_t c)
{
    // Ranges of the two properties below U+10000, and the controls.
    static constexpr std::uint16_t BLANK[][2] = {
        {0x0000, 0x0020}, {0x007F, 0x00A0}, {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},
        {0x115F, 0x1160}, {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x2000, 0x200F},
        {0x2028, 0x202F}, {0x205F, 0x206F}, {0x3000, 0x3000}, {0x3164, 0x3164}, {0xFE00, 0xFE0F},
        {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8},
    };
    for (const auto& range : BLANK)
        if (c >= range[0] && c <= range[1])
            return true;
    return false;
}
