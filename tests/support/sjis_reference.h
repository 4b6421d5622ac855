// The C library's CP932 converter, asked one code at a time. Shared by the
// table generator and the test that keeps the committed table honest.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <vector>

// The single UTF-16 unit iconv gives for a one- or two-byte CP932 code, or 0
// when it gives none (or more than one).
inline std::uint16_t cp932_by_iconv(iconv_t cd, unsigned code)
{
    char in[2];
    std::size_t in_left;
    if (code < 0x100) {
        in[0] = static_cast<char>(code);
        in_left = 1;
    } else {
        in[0] = static_cast<char>(code >> 8);
        in[1] = static_cast<char>(code);
        in_left = 2;
    }
    unsigned char out[8];
    char* in_p = in;
    char* out_p = reinterpret_cast<char*>(out);
    std::size_t out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1) || in_left != 0)
        return 0;
    if (sizeof out - out_left != 2)
        return 0;
    return static_cast<std::uint16_t>(out[0] | out[1] << 8);
}

// Table index to code: 256 single bytes, then 0x8000-0x9FFF, then 0xE000-0xFFFF.
inline unsigned sjis_table_code(std::size_t index)
{
    if (index < 256)
        return static_cast<unsigned>(index);
    if (index < 256 + 8192)
        return static_cast<unsigned>(0x8000 + (index - 256));
    return static_cast<unsigned>(0xE000 + (index - 256 - 8192));
}

// Codes the renderer leaves without a character although CP932 has one.
inline bool sjis_excluded(unsigned code)
{
    unsigned lead = code >> 8;
    if (code < 0x100)
        return code >= 0x80 && !(code >= 0xA0 && code <= 0xDF);  // lead bytes, never looked up
    return (lead >= 0xF0 && lead <= 0xF9) || (code >= 0xFAF7 && code <= 0xFAFC) ||
           (code >= 0xFB40 && code <= 0xFBFC) || (code >= 0xFC40 && code <= 0xFC4B);
}

inline std::vector<std::uint16_t> sjis_reference_table()
{
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::vector<std::uint16_t> table(256 + 8192 + 8192);
    for (std::size_t i = 0; i < table.size(); ++i) {
        unsigned code = sjis_table_code(i);
        if (code < 0x80)
            table[i] = static_cast<std::uint16_t>(code);  // ASCII, 0x5C and 0x7E included
        else if (code == 0xA0)
            table[i] = 0x007F;
        else if (code >= 0xA1 && code <= 0xDF)
            table[i] = static_cast<std::uint16_t>(0xFF61 + (code - 0xA1));
        else if (!sjis_excluded(code))
            table[i] = cp932_by_iconv(cd, code);
    }
    iconv_close(cd);
    return table;
}
