// The title movie's two colours and the words that name them: "#rrggbb",
// "#rgb" or one of the common CSS names, in either case. Both programs read
// colours through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <strings.h>

// 0xRRGGBB each. The background is what a fresh image's zero bytes show,
// the text what its painted pixels show.
struct TitleColours {
    std::uint32_t background;
    std::uint32_t text;
};

inline constexpr TitleColours DEFAULT_COLOURS{0x000000, 0xFFFFFF};

// Not a colour: what a refused value leaves, so that the run can say so.
// Other values above 0xFFFFFF stay free for what is no plain colour.
inline constexpr std::uint32_t NO_COLOUR = 0xFFFFFFFF;
// A background that shows what lies under the movie: only formats that
// carry transparency take it.
inline constexpr std::uint32_t TRANSPARENT_BACKGROUND = 0x01000000;
inline constexpr char TRANSPARENT_NAME[] = "transparent";

struct ColourName {
    const char* name;
    std::uint32_t rgb;
};

// The common ones, with CSS's values (CSS's green, not X11's).
inline constexpr ColourName COLOUR_NAMES[] = {
    {"black", 0x000000},   {"white", 0xFFFFFF},   {"red", 0xFF0000},    {"lime", 0x00FF00},
    {"green", 0x008000},   {"blue", 0x0000FF},    {"yellow", 0xFFFF00}, {"cyan", 0x00FFFF},
    {"aqua", 0x00FFFF},    {"magenta", 0xFF00FF}, {"fuchsia", 0xFF00FF}, {"silver", 0xC0C0C0},
    {"gray", 0x808080},    {"grey", 0x808080},    {"maroon", 0x800000}, {"olive", 0x808000},
    {"navy", 0x000080},    {"purple", 0x800080},  {"teal", 0x008080},   {"orange", 0xFFA500},
    {"pink", 0xFFC0CB},    {"brown", 0xA52A2A},   {"gold", 0xFFD700},   {"violet", 0xEE82EE},
    {"indigo", 0x4B0082},  {"darkgray", 0xA9A9A9}, {"darkgrey", 0xA9A9A9}, {"lightgray", 0xD3D3D3},
    {"lightgrey", 0xD3D3D3}, {"darkblue", 0x00008B}, {"darkred", 0x8B0000}, {"darkgreen", 0x006400},
    {"skyblue", 0x87CEEB}, {"crimson", 0xDC143C}, {"beige", 0xF5F5DC},  {"ivory", 0xFFFFF0},
};

namespace colour_detail {
inline int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace colour_detail

// The colour value names, as 0xRRGGBB; NO_COLOUR when it names none.
inline std::uint32_t colour_named(const char* value)
{
    if (value[0] == '#') {
        std::size_t n = 0;
        std::uint32_t rgb = 0;
        for (const char* p = value + 1; *p != '\0'; ++p, ++n) {
            const int d = colour_detail::hex_digit(*p);
            if (d < 0 || n >= 6)
                return NO_COLOUR;
            rgb = rgb << 4 | static_cast<std::uint32_t>(d);
        }
        if (n == 6)
            return rgb;
        if (n == 3)  // each digit twice, as CSS reads "#rgb"
            return (rgb & 0xF00) * 0x1100 | (rgb & 0x0F0) * 0x110 | (rgb & 0x00F) * 0x11;
        return NO_COLOUR;
    }
    for (const ColourName& c : COLOUR_NAMES)
        if (strcasecmp(value, c.name) == 0)
            return c.rgb;
    return NO_COLOUR;
}

// A background's value: a colour, or "transparent" in either case.
inline std::uint32_t background_named(const char* value)
{
    return strcasecmp(value, TRANSPARENT_NAME) == 0 ? TRANSPARENT_BACKGROUND : colour_named(value);
}
