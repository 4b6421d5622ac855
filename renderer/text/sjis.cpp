/*
 * Turns zero-terminated byte strings into zero-terminated 16-bit units, one decoder through the
 * lookup table, the other by unpacking the UTF-8 bits itself. The table decoder skips what it
 * cannot map and still returns 1, while the UTF-8 decoder stops at the first bad sequence and
 * empties dst.
 */
#include "sjis.h"

std::uint16_t sjis_lookup(unsigned code)
{
    if (code < 0x100)
        return SJIS_TABLE[code];
    if (code >= 0x8000 && code < 0xA000)
        return SJIS_TABLE[256 + (code - 0x8000)];
    // The ranges lie end to end in the table: 0x8140 goes to 256 + 0x140 = 576, and 0xFFFF to
    // 16639, the last entry.
    if (code >= 0xE000 && code <= 0xFFFF)
        return SJIS_TABLE[256 + 8192 + (code - 0xE000)];
    return 0;
}

int sjis_to_ucs2(const char* src, std::uint16_t* dst)
{
    if (src == nullptr || dst == nullptr)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(src);
    while (*p != 0) {
        unsigned b = *p++;
        unsigned value;
        if (b < 0x80 || (b >= 0xA0 && b <= 0xDF)) {
            value = sjis_lookup(b);
        } else {
            unsigned t = *p;
            if (t == 0)
                break;  // a lone lead byte at the end is dropped
            ++p;
            value = sjis_lookup(b << 8 | t);
        }
        if (value != 0)
            *dst++ = static_cast<std::uint16_t>(value);
    }
    *dst = 0;
    return 1;
}

int utf8_to_ucs2(const char* src, std::uint16_t* dst)
{
    if (src == nullptr || dst == nullptr)
        return 0;
    std::uint16_t* const start = dst;
    const auto* p = reinterpret_cast<const unsigned char*>(src);
    while (*p != 0) {
        unsigned b = *p++;
        unsigned value;
        int more;
        unsigned least;
        if (b < 0x80) {
            value = b, more = 0, least = 0;
        } else if ((b & 0xE0) == 0xC0) {
            value = b & 0x1F, more = 1, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            value = b & 0x0F, more = 2, least = 0x800;
        } else {
            *start = 0;  // stray continuation byte, or a character beyond U+FFFF
            return 0;
        }
        for (; more > 0; --more) {
            unsigned c = *p;
            // Checked before p moves on, so a terminator inside a sequence fails here and nothing
            // past it is read.
            if ((c & 0xC0) != 0x80) {
                *start = 0;
                return 0;
            }
            ++p;
            value = value << 6 | (c & 0x3F);
        }
        // least catches overlong forms: C0 80 unpacks to 0, which is below the 0x80 a two-byte
        // sequence must reach.
        if (value < least || (value >= 0xD800 && value <= 0xDFFF)) {
            *start = 0;
            return 0;
        }
        *dst++ = static_cast<std::uint16_t>(value);
    }
    *dst = 0;
    return 1;
}
