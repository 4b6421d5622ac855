// The command line over arbitrary argument vectors (arguments separated by
// zero bytes), then the layout and drawing of the first character frame, so
// that odd sizes and margins reach the rasteriser.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "settings.h"
#include "timeline.h"
#include "fuzz_support.h"
#include "raster.h"

namespace {

constexpr int MAX_ARGS = 64;
// Frames stay small so that each input runs fast; sizes from the command line
// are folded into this range (zero and negative ones kept), margins are not.
constexpr int SMALL_SIDE = 64;
// Negative margins can ask for cells of thousands of pixels, which FreeType
// takes long to render; those inputs are laid out but not drawn.
constexpr int MAX_DRAWN_CELL = 512;

int small_side(std::int32_t v)
{
    return v >= -2 && v <= SMALL_SIDE ? v : v % (SMALL_SIDE + 3);
}

void check_layout(int width, int height, int margin_x, int margin_y, int n)
{
    const TextLayout l = layout_text(width, height, margin_x, margin_y, n);
    if (l.cell < 1)
        return;
    // The row of cells fits the room between the margins.
    const std::int64_t free_w = static_cast<std::int64_t>(width) - 2 * static_cast<std::int64_t>(margin_x);
    const std::int64_t free_h = static_cast<std::int64_t>(height) - 2 * static_cast<std::int64_t>(margin_y);
    if (static_cast<std::int64_t>(l.cell) * n > free_w || l.cell > free_h || l.baseline > l.cell)
        std::abort();
}

void check_frame(const FramePicture& picture, int width, int height)
{
    if (!picture.made)
        return;
    if (picture.band_begin > picture.band_end || picture.band_end > static_cast<std::uint32_t>(height))
        std::abort();
    const std::size_t stride = frame_stride(static_cast<std::uint32_t>(width));
    // Every byte of the band is read (ASan sees a short block), and pixels are palette 0 or 1.
    for (std::size_t i = picture.band_begin * stride; i < picture.band_end * stride; ++i)
        if (picture.pixels[i] > 1)
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Font& font = kf::font_once();

    // A final zero keeps the last argument terminated.
    std::vector<char> bytes(data, data + size);
    bytes.push_back('\0');
    std::vector<const char*> argv{"kavroavi2"};
    for (std::size_t at = 0; at < size && argv.size() < MAX_ARGS; at += std::strlen(&bytes[at]) + 1)
        argv.push_back(&bytes[at]);
    argv.push_back(nullptr);

    auto settings = std::make_unique<RenderSettings>();
    RenderSettings& s = *settings;
    std::memset(&s, 0xA5, sizeof s);  // parse_command_line must set every field it promises
    parse_command_line(s, static_cast<int>(argv.size()) - 1, argv.data());

    if (std::memchr(s.output_path, '\0', sizeof s.output_path) == nullptr ||
        std::memchr(s.font, '\0', sizeof s.font) == nullptr || (s.font[0] != '\0' && !s.font_named))
        std::abort();
    // A colour is a 24-bit one or none.
    for (const std::uint32_t colour : {s.colours.background, s.colours.text})
        if (colour > 0xFFFFFF && colour != NO_COLOUR)
            std::abort();
    const int n = title_length(s.title);
    if (n >= TITLE_CAPACITY)
        std::abort();  // the title lost its terminator

    if (n < 1)
        return 0;
    check_layout(s.width, s.height, s.margin_x, s.margin_y, n);
    check_layout(s.width, s.height, s.margin_x, s.margin_y, 1);

    auto small = std::make_unique<RenderSettings>(s);
    small->width = small_side(s.width);
    small->height = small_side(s.height);
    if (layout_text(small->width, small->height, small->margin_x, small->margin_y, 1).cell > MAX_DRAWN_CELL)
        return 0;
    TitleTimeline timeline(*small, font);
    check_frame(timeline.frame_image(LEAD_FRAMES), small->width, small->height);
    return 0;
}
