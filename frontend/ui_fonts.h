// The fonts the dialog shows its texts in, and whether Japanese can be read.
#pragma once

#include <QString>

// The family fontconfig offers for "MS UI Gothic" in Japanese.
QString find_ui_font_family();

// Whether some installed font has kana and kanji, so that Japanese texts
// can be read.
bool can_draw_japanese();
