/*
 * Turns the chosen looks into argument lists for the renderer and the encoder, adding an option
 * only where a look departs from its default.
 */
#include "title_looks.h"

#include "contract.h"

// The mask drops bits above the low 24 and the padding keeps six digits, so 0xFF gives #0000ff.
QString colour_text(std::uint32_t rgb) { return QStringLiteral("#%1").arg(rgb & 0xFFFFFFu, 6, 16, QLatin1Char('0')); }

QString family_pattern(const QString& family)
{
    QString pattern;
    for (const QChar c : family) {
        // A backslash goes in front of each such character: A-B:C becomes A\-B\:C.
        if (QStringLiteral("-:,\\").contains(c))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    return pattern;
}

QStringList renderer_arguments(const TitleLooks& looks)
{
    QStringList args;
    if (looks.colours.text != DEFAULT_COLOURS.text)
        args << QLatin1String(RENDERER_TEXT_COLOUR) << colour_text(looks.colours.text);
    // Transparency is tested first so that its marker is never formatted as a colour.
    if (!looks.transparent() && looks.colours.background != DEFAULT_COLOURS.background)
        args << QLatin1String(RENDERER_BACKGROUND) << colour_text(looks.colours.background);
    if (!looks.font.isEmpty())
        args << QLatin1String(RENDERER_FONT) << family_pattern(looks.font);
    return args;
}

bool save_offers(const OutputFormat& format, bool transparent)
{
    return made_from_a_movie(format) && (!transparent || format.alpha);
}

QStringList encoder_arguments(const OutputFormat& format, bool transparent)
{
    QStringList args{QLatin1String(ENCODER_FROM_AVI), QLatin1String(format.name)};
    if (transparent && format.alpha)
        args << QLatin1String(ENCODER_TRANSPARENT);
    return args;
}
