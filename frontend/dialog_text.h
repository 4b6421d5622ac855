// The rules of the dialog's text fields, free of widgets: numbers as an edit
// control reads them, the 4:3 coupling, and the title's length and characters.
#pragma once

#include <QString>
#include <string>
#include <vector>

// An edit control's signed number: optional spaces, an optional minus sign,
// digits, optional spaces; 0 when that is not what the text holds or the
// number does not fit 32 bits.
int read_field_int(const QString& text);
// The same, telling whether the text was such a number.
bool parse_field_int(const QString& text, int& value);

// Integer division truncating toward zero, as the size members are coupled.
int height_for_width(int width);
int width_for_height(int height);

// Whether the renderer can draw every character: all lie in the Basic
// Multilingual Plane (no surrogate, paired or not).
bool title_is_drawable(const QString& text);

// The first character the renderer cannot draw (a code point beyond U+FFFF,
// or a lone surrogate); 0 when there is none.
char32_t first_undrawable(const QString& text);

// Whether every character draws nothing (spaces, controls, invisible
// format characters), as the renderer judges it; an empty text is blank.
bool title_is_blank(const QString& text);

// The longest start of text with at most max_characters characters; a
// surrogate pair counts as one and is never split.
QString cut_to_characters(const QString& text, int max_characters);

// The title as the field holds it: tabs, line breaks and other line or
// paragraph separators become spaces, since the movie has one line and
// draws no control character.
QString title_as_typed(const QString& text);

// A character the movie draws otherwise than the field shows it (the
// Japanese character set's ¥ for a backslash, ‾ for a tilde).
struct DrawnAs {
    QChar typed;
    QChar drawn;
    const char* note;  // what the user is told, from texts.h
};
// Each such character of text once, in the order of the table.
std::vector<DrawnAs> drawn_otherwise(const QString& text);

// A control's text without its mnemonic: "&Make" and "作成(&M)" give
// "Make" and "作成"; "&&" stays one "&".
QString without_mnemonic(const QString& text);
