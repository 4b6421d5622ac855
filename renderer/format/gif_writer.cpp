#include "gif_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "movie_file.h"

namespace {

constexpr std::uint8_t GIF_EXTENSION = 0x21;
constexpr std::uint8_t GIF_APPLICATION = 0xFF;
constexpr std::uint8_t GIF_GRAPHIC_CONTROL = 0xF9;
constexpr std::uint8_t GIF_IMAGE = 0x2C;
constexpr std::uint8_t GIF_TRAILER = 0x3B;
constexpr std::uint8_t GIF_BLOCK_END = 0x00;

// A global table of two colours (2 to the power of the field + 1), eight
// bits a primary.
constexpr std::uint8_t GLOBAL_TABLE_TWO_COLOURS = 0x80 | 0x70 | 0x00;
// Each frame is drawn over the one before, which stays where it is not covered.
constexpr std::uint8_t DISPOSE_NONE = 1 << 2;
// The frame's rectangle is cleared once it has been shown: with a
// transparent background, the only way a text pixel becomes background.
constexpr std::uint8_t DISPOSE_BACKGROUND = 2 << 2;
constexpr std::uint8_t TRANSPARENT_INDEX_GIVEN = 1;
// The smallest code size GIF allows: two-colour pixels are coded as of four.
constexpr int LZW_MIN_CODE_SIZE = 2;
constexpr int LZW_MAX_CODES = 4096;

// Records built field by field, then written in one piece.
class Record {
public:
    void u8(std::uint32_t v) { m_bytes[m_size++] = static_cast<std::uint8_t>(v); }
    void u16(std::uint32_t v)
    {
        u8(v);
        u8(v >> 8);
    }
    void text(const char* s)
    {
        while (*s != '\0')
            u8(static_cast<unsigned char>(*s++));
    }
    void write_to(MovieFile& file) const { file.put(m_bytes, m_size); }

private:
    std::uint8_t m_bytes[64];
    std::size_t m_size = 0;
};

void write_screen(MovieFile& file, std::uint32_t width, std::uint32_t height, const TitleColours& colours)
{
    Record r;
    r.text("GIF89a");
    r.u16(width);                     // logical screen width
    r.u16(height);                    // logical screen height
    r.u8(GLOBAL_TABLE_TWO_COLOURS);   // packed fields
    r.u8(0);                          // background colour index
    r.u8(0);                          // pixel aspect ratio: none given
    for (std::uint32_t index = 0; index < 2; ++index) {
        // The transparent index shows the text's colour, as the encoded
        // formats put under alpha 0 (for what scales before it keys).
        const bool transparent = colours.background == TRANSPARENT_BACKGROUND;
        const std::uint32_t rgb = palette_8_colour(transparent ? 1 : index, colours);
        r.u8(rgb >> 16);  // red
        r.u8(rgb >> 8);   // green
        r.u8(rgb);        // blue
    }
    // Looping for ever, as a GIF in a chat or a page is expected to.
    r.u8(GIF_EXTENSION);
    r.u8(GIF_APPLICATION);
    r.u8(11);  // block size
    r.text("NETSCAPE2.0");
    r.u8(3);  // sub-block size
    r.u8(1);  // sub-block id: the loop count
    r.u16(0);  // loop count: for ever
    r.u8(GIF_BLOCK_END);
    r.write_to(file);
}

struct Rectangle {
    std::uint32_t left, top, width, height;  // top counted down from the picture's top
};

// transparent: index 0 shows what lies under the picture.
void write_frame_header(MovieFile& file, const Rectangle& area, bool transparent, bool clear_after)
{
    Record r;
    r.u8(GIF_EXTENSION);
    r.u8(GIF_GRAPHIC_CONTROL);
    r.u8(4);                 // block size
    // packed fields: the disposal, no user input, whether index 0 is transparent
    r.u8((clear_after ? DISPOSE_BACKGROUND : DISPOSE_NONE) | (transparent ? TRANSPARENT_INDEX_GIVEN : 0));
    r.u16(GIF_FRAME_DELAY);  // delay time
    r.u8(0);                 // transparent colour index: the background's when given
    r.u8(GIF_BLOCK_END);
    r.u8(GIF_IMAGE);
    r.u16(area.left);    // image left position
    r.u16(area.top);     // image top position
    r.u16(area.width);   // image width
    r.u16(area.height);  // image height
    r.u8(0);             // packed fields: no local table, not interlaced
    r.u8(LZW_MIN_CODE_SIZE);
    r.write_to(file);
}

// The LZW codes of one image, least significant bit first, in sub-blocks
// of up to 255 bytes, each written as it fills.
class CodeWriter {
public:
    explicit CodeWriter(MovieFile& file) : m_file(file) {}
    void put(std::uint32_t code, int width)
    {
        m_bits |= code << m_count;
        m_count += width;
        while (m_count >= 8) {
            byte(static_cast<std::uint8_t>(m_bits));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    // The last bits, the last sub-block and the block terminator.
    void finish()
    {
        if (m_count > 0)
            byte(static_cast<std::uint8_t>(m_bits));
        flush();
        const std::uint8_t end = GIF_BLOCK_END;
        m_file.put(&end, 1);
    }

private:
    void byte(std::uint8_t b)
    {
        m_block[1 + m_used++] = b;
        if (m_used == 255)
            flush();
    }
    void flush()
    {
        if (m_used == 0)
            return;
        m_block[0] = static_cast<std::uint8_t>(m_used);  // sub-block size
        m_file.put(m_block, 1 + m_used);
        m_used = 0;
    }

    MovieFile& m_file;
    std::uint32_t m_bits = 0;
    int m_count = 0;
    std::uint8_t m_block[256];
    std::size_t m_used = 0;
};

// The LZW dictionary of two-colour pixels: the code that extends a code by
// a pixel, 0 where none does yet (no string's code is 0 once it is longer
// than a pixel).
class LzwEncoder {
public:
    static constexpr std::uint32_t CLEAR = 1u << LZW_MIN_CODE_SIZE;
    static constexpr std::uint32_t END = CLEAR + 1;

    explicit LzwEncoder(MovieFile& file) : m_out(file) { reset(); }

    void begin() { m_out.put(CLEAR, m_width); }
    void pixel(std::uint32_t p)
    {
        if (m_current < 0) {
            m_current = static_cast<int>(p);
            return;
        }
        std::uint16_t& next = m_next[static_cast<std::size_t>(m_current)][p];
        if (next != 0) {
            m_current = next;
            return;
        }
        m_out.put(static_cast<std::uint32_t>(m_current), m_width);
        next = static_cast<std::uint16_t>(++m_last);
        if (m_last >= (1u << m_width))
            ++m_width;
        if (m_last == LZW_MAX_CODES - 1) {
            // Full: start a fresh dictionary rather than code with a stale one.
            m_out.put(CLEAR, m_width);
            reset();
        }
        m_current = static_cast<int>(p);
    }
    void finish()
    {
        if (m_current >= 0)
            m_out.put(static_cast<std::uint32_t>(m_current), m_width);
        m_out.put(END, m_width);
        m_out.finish();
    }

private:
    void reset()
    {
        std::memset(m_next, 0, sizeof m_next);
        m_width = LZW_MIN_CODE_SIZE + 1;
        m_last = END;
    }

    CodeWriter m_out;
    std::uint16_t m_next[LZW_MAX_CODES][2];
    int m_width = LZW_MIN_CODE_SIZE + 1;
    std::uint32_t m_last = END;
    int m_current = -1;
};

// The frame as the picture shows it: a stored row, or null where the row is
// background (outside its band).
struct FrameRows {
    const FramePicture& picture;
    std::size_t stride;
    std::uint32_t begin, end;
    const std::uint8_t* row(std::uint32_t r) const
    {
        return r >= begin && r < end ? picture.pixels + r * stride : nullptr;
    }
};

// The rows of picture, in a frame of h rows, that may be other than
// background: its band; none for a picture not made.
FrameRows rows_of(const FramePicture& picture, std::size_t stride, std::uint32_t h)
{
    const std::uint32_t begin = std::min(picture.band_begin, h);
    const std::uint32_t end = picture.made && picture.pixels != nullptr ? std::clamp(picture.band_end, begin, h) : begin;
    return FrameRows{picture, stride, begin, end};
}

// Writes area of the frame (stored rows bottom-up, area's top down).
void write_image(MovieFile& file, const FrameRows& frame, std::uint32_t height, const Rectangle& area,
                 bool transparent = false, bool clear_after = false)
{
    write_frame_header(file, area, transparent, clear_after);
    LzwEncoder lzw(file);
    lzw.begin();
    for (std::uint32_t y = area.top; y < area.top + area.height; ++y) {
        const std::uint8_t* row = frame.row(height - 1 - y);
        for (std::uint32_t x = area.left; x < area.left + area.width; ++x)
            lzw.pixel(row != nullptr ? row[x] & 1u : 0u);
    }
    lzw.finish();
}

// Rows of a picture kept as stored, with the band outside of which they
// are all background.
struct KeptFrame {
    std::vector<std::uint8_t> pixels;
    std::uint32_t begin = 0, end = 0;
    FramePicture picture() const { return {true, pixels.data(), begin, end}; }
    // Becomes frame, rows [first, last) of it (the others are background
    // already).
    void take(const FrameRows& frame, std::uint32_t first, std::uint32_t last, std::uint32_t width, std::size_t stride)
    {
        for (std::uint32_t r = first; r < last; ++r) {
            const std::uint8_t* now = frame.row(r);
            if (now != nullptr)
                std::memcpy(pixels.data() + r * stride, now, width);
            else
                std::memset(pixels.data() + r * stride, 0, width);
        }
        begin = frame.begin;
        end = frame.end;
    }
};

// The rows either picture's band holds.
void rows_of_both(const FrameRows& a, const FrameRows& b, std::uint32_t& first, std::uint32_t& last)
{
    first = std::min(a.begin, b.begin);
    last = std::max(a.end, b.end);
    if (a.begin == a.end)
        first = b.begin, last = b.end;
    else if (b.begin == b.end)
        first = a.begin, last = a.end;
}

// The smallest rectangle (rows top down, as in a GIF) holding every pixel
// of rows [first, last) where differs(now, before); width 0 when none does.
template <typename Differs>
Rectangle area_where(const FrameRows& now, const FrameRows& before, std::uint32_t first, std::uint32_t last,
                     std::uint32_t w, std::uint32_t h, Differs differs)
{
    std::uint32_t low = h, high = 0, left = w, right = 0;
    for (std::uint32_t r = first; r < last; ++r) {
        const std::uint8_t* a = now.row(r);
        const std::uint8_t* b = before.row(r);
        const auto at = [&](std::uint32_t x) { return differs(a != nullptr ? a[x] : 0, b != nullptr ? b[x] : 0); };
        std::uint32_t x = 0;
        while (x < w && !at(x))
            ++x;
        if (x == w)
            continue;
        std::uint32_t y = w;
        while (!at(y - 1))
            --y;
        low = std::min(low, r);
        high = std::max(high, r + 1);
        left = std::min(left, x);
        right = std::max(right, y);
    }
    return low < high ? Rectangle{left, h - high, right - left, high - low} : Rectangle{0, 0, 0, 0};
}

Rectangle joined(const Rectangle& a, const Rectangle& b)
{
    if (a.width == 0)
        return b;
    if (b.width == 0)
        return a;
    const std::uint32_t left = std::min(a.left, b.left), top = std::min(a.top, b.top);
    const std::uint32_t right = std::max(a.left + a.width, b.left + b.width);
    const std::uint32_t bottom = std::max(a.top + a.height, b.top + b.height);
    return {left, top, right - left, bottom - top};
}

bool differ(std::uint8_t a, std::uint8_t b) { return a != b; }

// With a transparent background: drawn over the frame before, a
// transparent pixel leaves its text showing. Each frame is written once the
// next is known, so that a frame after which some text pixel turns to
// background is cleared after it is shown, over a rectangle that holds
// every such pixel; the next frame then draws again what stays.
int write_transparent_frames(MovieFile& file, std::uint32_t w, std::uint32_t h, int frames,
                             const FramePictureSource& frame_picture)
{
    const std::size_t stride = frame_stride(w);
    // What the decoder shows before the frame to write, and that frame.
    KeptFrame shown{std::vector<std::uint8_t>(stride * h, 0)};
    KeptFrame pending{std::vector<std::uint8_t>(stride * h, 0)};
    const FramePicture first_picture = frame_picture(0);
    const FrameRows first = rows_of(first_picture, stride, h);
    pending.take(first, first.begin, first.end, w, stride);
    for (int i = 0; i < frames; ++i) {
        const FramePicture pending_picture = pending.picture();
        const FramePicture shown_picture = shown.picture();
        const FrameRows now{pending_picture, stride, pending.begin, pending.end};
        const FrameRows before{shown_picture, stride, shown.begin, shown.end};
        std::uint32_t low, high;
        rows_of_both(now, before, low, high);
        Rectangle area = i == 0 ? Rectangle{0, 0, w, h} : area_where(now, before, low, high, w, h, differ);
        Rectangle cleared{0, 0, 0, 0};
        const bool last = i + 1 == frames;
        const FramePicture next_picture = last ? FramePicture{} : frame_picture(i + 1);
        const FrameRows next = rows_of(next_picture, stride, h);
        if (!last) {
            cleared = area_where(now, next, now.begin, now.end, w, h,
                                 [](std::uint8_t a, std::uint8_t b) { return (a & 1) != 0 && (b & 1) == 0; });
            area = joined(area, cleared);
        }
        // Nothing changed: one pixel as it was, so that every movie frame has its GIF frame.
        if (area.width == 0)
            area = Rectangle{0, 0, 1, 1};
        write_image(file, now, h, area, true, cleared.width != 0);

        // The decoder now shows this frame; cleared, background over its rectangle.
        shown.take(now, low, high, w, stride);
        if (cleared.width != 0) {
            for (std::uint32_t y = area.top; y < area.top + area.height; ++y)
                std::memset(shown.pixels.data() + (h - 1 - y) * stride + area.left, 0, area.width);
            // The band stays as wide as it was: rows in it may be background.
        }
        if (!last) {
            std::uint32_t a, b;
            rows_of_both(next, now, a, b);
            pending.take(next, a, b, w, stride);
        }
        if (file.failed())
            return 1;
    }
    return 0;
}

}  // namespace

int write_title_gif(MovieFile& file, int width, int height, int frames, const FramePictureSource& frame_picture,
                    const TitleColours& colours)
{
    if (frames < 0 || frames > AVI_MAX_FRAMES || width < 1 || height < 1)
        return 1;
    const std::uint32_t w = static_cast<std::uint32_t>(width);
    const std::uint32_t h = static_cast<std::uint32_t>(height);
    const std::size_t stride = frame_stride(w);
    write_screen(file, w, h, colours);
    if (colours.background == TRANSPARENT_BACKGROUND) {
        if (frames > 0 && write_transparent_frames(file, w, h, frames, frame_picture) != 0)
            return 1;
    } else {
        // What the frames so far leave on show, rows as stored: only the
        // rows of the bands shown are ever other than background.
        KeptFrame shown{std::vector<std::uint8_t>(stride * h, 0)};
        for (int i = 0; i < frames; ++i) {
            const FramePicture picture = frame_picture(i);
            const FrameRows frame = rows_of(picture, stride, h);
            const FramePicture shown_picture = shown.picture();
            const FrameRows before{shown_picture, stride, shown.begin, shown.end};

            // The rows that may differ: those of either band.
            std::uint32_t first, last;
            rows_of_both(frame, before, first, last);
            Rectangle area{0, 0, w, h};
            if (i > 0) {
                area = area_where(frame, before, first, last, w, h, differ);
                // Nothing changed: one pixel as it was, so that every movie frame has its GIF frame.
                if (area.width == 0)
                    area = Rectangle{0, 0, 1, 1};
            }
            write_image(file, frame, h, area);
            shown.take(frame, first, last, w, stride);
            if (file.failed())
                return 1;
        }
    }
    const std::uint8_t trailer = GIF_TRAILER;
    file.put(&trailer, 1);
    return file.failed() ? 1 : 0;
}
