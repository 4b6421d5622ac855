// The title's font: a FreeType library with the title's face, read from its
// file as glyphs are needed, and the faces that draw what it lacks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "file_id.h"

// The faces that draw what the title's face lacks are chosen by fontconfig,
// opened on first need and kept for the run.
struct Font;
void close_font(Font* font);
struct FontCloser {
    void operator()(Font* font) const { close_font(font); }
};
using FontHandle = std::unique_ptr<Font, FontCloser>;

// The face at face_index of the font file at path; none when FreeType cannot
// be set up or the file opens as no font (or memory ran short). Font files
// are read as glyphs are needed, by offset, never mapped: a file cut short or
// rewritten under the run makes reads fail or differ, which font_intact
// reports, instead of a bus error.
FontHandle open_font(const char* path, int face_index = 0);

// Opens now the fallback faces that text will be drawn with, so that every
// font file the run reads is known before the output is chosen.
void open_faces_for(Font& font, const std::uint16_t* text);

// The font files opened so far: the main font's and each fallback's.
std::vector<FileId> font_files(const Font& font);

// False when a font file came short of what it held at opening or was
// changed since: glyphs drawn from it may be missing or wrong.
bool font_intact(const Font& font);

