// The fonts the dialog shows its texts in, and whether Japanese can be read.
#pragma once

#include <QFont>
#include <QString>

class QLocale;

// The family fontconfig offers for "MS UI Gothic" in Japanese; empty when
// what it offers cannot draw Japanese.
QString find_ui_font_family();

// The font the dialog's texts are drawn in: for Japanese texts "MS UI
// Gothic" 9 point or what stands in for it; for every other language, and
// when nothing can stand in, the desktop's own (whose backslash is one).
QFont ui_font(const QLocale& locale);

// Whether some installed font has kana and kanji, so that Japanese texts
// can be read.
bool can_draw_japanese();
