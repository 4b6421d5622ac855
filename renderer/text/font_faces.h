// Inside the font object: what the font and drawing code share and nothing
// else sees.
#pragma once

#include <sys/stat.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fd.h"
#include "font.h"

// A font file as FreeType reads it: by offset from the descriptor opened.
// Glyphs are read again for every picture that shows them, a system call
// each: small reads come from blocks of the file kept in memory.
struct FontSource {
    static constexpr std::size_t BLOCK = 4096;
    static constexpr std::size_t MAX_BLOCKS = 256;  // enough for a long title's glyphs

    struct Block {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0;  // less than BLOCK at the end of the file
    };

    FT_StreamRec stream{};
    Fd file;
    struct stat opened {};
    std::atomic<bool> came_short{false};
    std::map<unsigned long, Block> blocks;  // by index; read by FreeType's one user at a time

    FontSource() = default;
    FontSource(const FontSource&) = delete;
    FontSource& operator=(const FontSource&) = delete;
};

// Columns [begin, end) of row `row` of a glyph's box, counted from its top.
struct InkSpan {
    std::uint32_t row;
    std::uint32_t begin;
    std::uint32_t end;
};

struct Font {
    FT_MemoryRec_ memory{};  // FreeType's allocations, failures noted
    std::vector<std::unique_ptr<FontSource>> sources;  // outlive the faces
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Fallback faces by file and index, and the face chosen for each code the
    // main face lacks (null: no font has it). Asking fontconfig costs far more
    // than a frame, so each code is asked about once.
    std::map<std::pair<std::string, int>, FT_Face> fallback_faces;
    std::map<std::uint16_t, FT_Face> face_for_code;
    // The last glyph's ink, reused from glyph to glyph.
    std::vector<InkSpan> ink;
};

// The face that draws code: the main face when it has the character (the
// usual case, decided without fontconfig), else fontconfig's font for it when
// that has it, else the main face and its placeholder.
FT_Face face_for(Font& font, std::uint16_t code);
