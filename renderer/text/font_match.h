// Fonts chosen by fontconfig: the stand-in for "msmincho.ttc" and the fonts
// that draw what it lacks.
#pragma once

#include <string>

struct FontMatch {
    std::string file;  // empty: nothing suitable
    int index = 0;     // face within a collection

    bool found() const { return !file.empty(); }
};

// fontconfig's best scalable Japanese font for "serif:lang=ja": a Japanese
// serif (Mincho) where one is installed, else the best Japanese font of any
// kind. With face_zero_only, only faces that open as face 0 of their file,
// since a copied "msmincho.ttc" is always opened at face 0.
FontMatch match_japanese_font(bool face_zero_only);

// The face of the family (or families) fontconfig's pattern `name` names,
// as `fc-match NAME` gives it but only of that family, families compared
// as fontconfig compares them (case and blanks aside): the first scalable
// face of the family in fontconfig's order. Nothing when the family has no
// installed face.
FontMatch match_font_family(const char* name);

// The font fontconfig matches for "serif:lang=ja:charset=CODE" after the
// usual substitutions (what `fc-match 'serif:lang=ja:charset=HEX'` prints),
// or nothing when that font lacks the character.
FontMatch match_font_for_character(char32_t code);

// Loads fontconfig's configuration and font list now rather than at the
// first match (what the calls above would do on first need).
void prepare_font_matching();

// Hands back what fontconfig holds after the calls above (it would otherwise
// stay until the process ends); the next call sets fontconfig up again.
void release_font_matching();
