// Title text decoding into zero-terminated UCS-2.
#pragma once

#include <cstdint>

// Lookup table: 256 single bytes, then codes 0x8000-0x9FFF, then 0xE000-0xFFFF.
// 0 marks a code without a character.
constexpr int SJIS_TABLE_SIZE = 256 + 8192 + 8192;
extern const std::uint16_t SJIS_TABLE[SJIS_TABLE_SIZE];

// Table value for a single byte (< 0x100) or a two-byte code (lead << 8 | trail).
std::uint16_t sjis_lookup(unsigned code);

// dst needs one unit per source byte plus the terminator. Codes without a
// character are skipped, a lone lead byte at the end is dropped.
// Returns 1, or 0 (writing nothing) when a pointer is null.
int sjis_to_ucs2(const char* src, std::uint16_t* dst);

// Strict UTF-8 (no overlong forms, no surrogates) of characters up to U+FFFF.
// dst needs one unit per source byte plus the terminator. Returns 1, or 0 on
// malformed input or a character beyond U+FFFF, leaving dst empty.
int utf8_to_ucs2(const char* src, std::uint16_t* dst);
