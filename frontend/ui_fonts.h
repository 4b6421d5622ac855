// The fonts the dialog shows its texts in, and whether Japanese can be read.
#pragma once

#include <QString>

// fontconfig's best Japanese font whose face 0 it is (a Japanese serif where
// one is installed); empty when none.
QString find_japanese_font();

// The family fontconfig offers for "MS UI Gothic" in Japanese.
QString find_ui_font_family();

// Whether some installed font has kana and kanji, so that Japanese texts
// can be read.
bool can_draw_japanese();
