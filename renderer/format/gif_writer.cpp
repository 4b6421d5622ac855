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
        const std::uint32_t rgb = palette_8_colour(index, colours);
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

void write_frame_header(MovieFile& file, const Rectangle& area)
{
    Record r;
    r.u8(GIF_EXTENSION);
    r.u8(GIF_GRAPHIC_CONTROL);
    r.u8(4);                 // block size
    r.u8(DISPOSE_NONE);      // packed fields: no transparency, no user input
    r.u16(GIF_FRAME_DELAY);  // delay time
    r.u8(0);                 // transparent colour index: unused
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

// Writes area of the frame (stored rows bottom-up, area's top down).
void write_image(MovieFile& file, const FrameRows& frame, std::uint32_t height, const Rectangle& area)
{
    write_frame_header(file, area);
    LzwEncoder lzw(file);
    lzw.begin();
    for (std::uint32_t y = area.top; y < area.top + area.height; ++y) {
        const std::uint8_t* row = frame.row(height - 1 - y);
        for (std::uint32_t x = area.left; x < area.left + area.width; ++x)
            lzw.pixel(row != nullptr ? row[x] & 1u : 0u);
    }
    lzw.finish();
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
    // What the frames so far leave on show, rows as stored: only the rows of
    // the bands shown are ever other than background.
    std::vector<std::uint8_t> shown(stride * h, 0);
    std::uint32_t shown_begin = 0, shown_end = 0;

    write_screen(file, w, h, colours);
    for (int i = 0; i < frames; ++i) {
        const FramePicture picture = frame_picture(i);
        const std::uint32_t begin = std::min(picture.band_begin, h);
        const std::uint32_t end = picture.made && picture.pixels != nullptr ? std::clamp(picture.band_end, begin, h) : begin;
        const FrameRows frame{picture, stride, begin, end};

        // The rows that may differ: those of either band.
        std::uint32_t first = std::min(begin, shown_begin), last = std::max(end, shown_end);
        if (begin == end)
            first = shown_begin, last = shown_end;
        else if (shown_begin == shown_end)
            first = begin, last = end;
        Rectangle area{0, 0, w, h};
        if (i > 0) {
            std::uint32_t low = h, high = 0, left = w, right = 0;
            for (std::uint32_t r = first; r < last; ++r) {
                const std::uint8_t* now = frame.row(r);
                const std::uint8_t* before = shown.data() + r * stride;
                std::uint32_t x = 0;
                while (x < w && (now != nullptr ? now[x] : 0) == before[x])
                    ++x;
                if (x == w)
                    continue;
                std::uint32_t y = w;
                while ((now != nullptr ? now[y - 1] : 0) == before[y - 1])
                    --y;
                low = std::min(low, r);
                high = std::max(high, r + 1);
                left = std::min(left, x);
                right = std::max(right, y);
            }
            // Nothing changed: one pixel as it was, so that every movie frame has its GIF frame.
            area = low < high ? Rectangle{left, h - high, right - left, high - low} : Rectangle{0, 0, 1, 1};
        }
        write_image(file, frame, h, area);

        for (std::uint32_t r = first; r < last; ++r) {
            const std::uint8_t* now = frame.row(r);
            if (now != nullptr)
                std::memcpy(shown.data() + r * stride, now, w);
            else
                std::memset(shown.data() + r * stride, 0, w);
        }
        shown_begin = begin;
        shown_end = end;
        if (file.failed())
            return 1;
    }
    const std::uint8_t trailer = GIF_TRAILER;
    file.put(&trailer, 1);
    return file.failed() ? 1 : 0;
}
