// Title decoding (Shift_JIS and UTF-8) over arbitrary bytes, into buffers of
// exactly the promised size so that any overrun is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sjis.h"

namespace {

// Well-formed UTF-8 of characters up to U+FFFF without surrogates, written
// from the table of valid byte sequences rather than from the decoder.
bool valid_utf8_bmp(const unsigned char* p)
{
    while (*p != 0) {
        const unsigned b = *p;
        unsigned lo = 0x80, hi = 0xBF;
        int more;
        if (b < 0x80) {
            more = 0;
        } else if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
        } else if (b == 0xE0) {
            more = 2, lo = 0xA0;
        } else if (b == 0xED) {
            more = 2, hi = 0x9F;
        } else if (b >= 0xE1 && b <= 0xEF) {
            more = 2;
        } else {
            return false;
        }
        ++p;
        for (int k = 0; k < more; ++k, ++p) {
            if (*p < lo || *p > hi)
                return false;
            lo = 0x80, hi = 0xBF;
        }
    }
    return true;
}

std::string to_utf8(const std::uint16_t* units)
{
    std::string out;
    for (; *units != 0; ++units) {
        const unsigned c = *units;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int units_before_zero(const std::vector<std::uint16_t>& units)
{
    int n = 0;
    while (units[static_cast<std::size_t>(n)] != 0)
        ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The programs see zero-terminated strings: the input up to its first zero.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const std::size_t room = text.size() + 1;  // one unit per byte plus the terminator

    std::vector<std::uint16_t> sjis(room, 0xFFFF);
    if (sjis_to_ucs2(text.c_str(), sjis.data()) != 1)
        std::abort();
    if (units_before_zero(sjis) > static_cast<int>(text.size()))
        std::abort();

    std::vector<std::uint16_t> utf(room, 0xFFFF);
    const int ok = utf8_to_ucs2(text.c_str(), utf.data());
    if (ok != (valid_utf8_bmp(reinterpret_cast<const unsigned char*>(text.c_str())) ? 1 : 0))
        std::abort();  // accepted malformed input, or refused a well-formed title
    if (ok == 1 && to_utf8(utf.data()) != text)
        std::abort();  // decoded to something else than was written
    if (ok == 0 && utf[0] != 0)
        std::abort();  // a refused title must leave nothing behind
    return 0;
}
