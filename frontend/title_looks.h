// The movie's looks as the dialog offers them: the text's colour, the
// background's (or none: transparent) and the font, and what each asks of
// the renderer, the encoder and Save. At their defaults they ask nothing, so
// the movie is the one made without them.
#pragma once

#include <QString>
#include <QStringList>

#include "colours.h"
#include "output_formats.h"

struct TitleLooks {
    TitleColours colours = DEFAULT_COLOURS;  // background may be TRANSPARENT_BACKGROUND
    QString font;                            // a fontconfig family; empty: the usual lookup

    bool transparent() const { return colours.background == TRANSPARENT_BACKGROUND; }
    bool operator==(const TitleLooks& other) const
    {
        return colours.text == other.colours.text && colours.background == other.colours.background &&
               font == other.font;
    }
    bool operator!=(const TitleLooks& other) const { return !(*this == other); }
};

// "#rrggbb" of 0xRRGGBB.
QString colour_text(std::uint32_t rgb);

// A family as a fontconfig pattern names it: the characters a pattern
// reads as its own ("-", ":", ",", "\") escaped.
QString family_pattern(const QString& family);

// The renderer's options for the looks, none for a default. A transparent
// background is made on the default one: the AVI carries no alpha, and its
// background pixels (the even palette indices) are what a format with
// alpha leaves transparent.
QStringList renderer_arguments(const TitleLooks& looks);

// Whether Save offers format for a movie of these looks: one made from the
// AVI, and with a transparent background only one that carries it.
bool save_offers(const OutputFormat& format, bool transparent);

// The encoder's options for a movie of these looks saved as format.
QStringList encoder_arguments(const OutputFormat& format, bool transparent);
