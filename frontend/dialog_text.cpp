/*
 * Pure functions on the text of the dialog's fields, with no state kept between calls. The number
 * parser accepts a whole field or refuses it, and the size functions turn one side of the movie
 * into the other. The title functions work on UTF-16 units, so those that count or report
 * characters join surrogate pairs themselves. The list of characters drawn otherwise also serves
 * the check of whether a font can draw a title.
 */
#include "dialog_text.h"

#include <algorithm>
#include <QRegularExpression>
#include <climits>

#include "blank_character.h"
#include "texts.h"

int read_field_int(const QString& text)
{
    int value = 0;
    return parse_field_int(text, value) ? value : 0;
}

// result is written only on success, so a caller's preset value survives a refusal; an empty text
// or a lone minus sign is refused.
bool parse_field_int(const QString& text, int& result)
{
    const QString t = text.trimmed();
    int i = 0;
    const bool negative = i < t.size() && t[i] == QLatin1Char('-');
    if (negative)
        ++i;
    if (i == t.size())
        return false;
    long long value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
        // The bound is one above INT_MAX so that the digits of -2147483648 pass; the same digits
        // without the sign are refused after the loop. Checking at each digit also keeps value
        // from overflowing, however long the text is.
        if (value > 1LL + INT_MAX)
            return false;
    }
    value = negative ? -value : value;
    if (value < INT_MIN || value > INT_MAX)
        return false;
    result = static_cast<int>(value);
    return true;
}

// Computed wide: a typed 2147483647 must not overflow; a clamped result is
// refused by Make's range check just as well.
int height_for_width(int width)
{
    // Dividing first makes the height a multiple of 3: 642 gives 160 * 3 = 480, and 480 turned
    // back gives 640, not 642.
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(width) / 4 * 3, INT_MIN, INT_MAX));
}

int width_for_height(int height)
{
    // Here the clamp does act: 2147483647 / 3 * 4 is 2863311528, which becomes INT_MAX.
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(height) / 3 * 4, INT_MIN, INT_MAX));
}

bool title_is_drawable(const QString& text)
{
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
}

char32_t first_undrawable(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The pair must be tried before the lone surrogate, or D83D DE00 would be reported as D83D
        // instead of U+1F600.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, text[i + 1]);
        if (c.isSurrogate())
            return c.unicode();
    }
    return 0;
}

bool title_is_blank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return is_blank_character(c.unicode()); });
}

QString cut_to_characters(const QString& text, int max_characters)
{
    int i = 0;
    // i counts UTF-16 units and n characters: for a letter, a pair and a letter with a limit of 2,
    // i stops at 3, after the whole pair.
    for (int n = 0; i < text.size() && n < max_characters; ++n)
        i += text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    return text.left(i);
}

QString title_as_typed(const QString& text)
{
    QString typed = text;
    // One unit is swapped for one, so the length and positions in the text stay the same; a CR LF
    // becomes two spaces.
    for (QChar& c : typed)
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return typed;
}

std::vector<DrawnAs> drawn_otherwise(const QString& text)
{
    static const DrawnAs TABLE[] = {{QLatin1Char('\\'), QChar(0x00A5), texts::DRAWN_AS_YEN},
                                    {QLatin1Char('~'), QChar(0x203E), texts::DRAWN_AS_OVERLINE}};
    std::vector<DrawnAs> found;
    for (const DrawnAs& d : TABLE)
        if (text.contains(d.typed))
            found.push_back(d);
    return found;
}

QString without_mnemonic(const QString& text)
{
    QString plain = text;
    // The form of languages whose words have no letter to underline.
    static const QRegularExpression bracketed(QStringLiteral("\\(&[^&]\\)"));
    // Must come before the loop, which would take only the ampersand and leave "(M)" behind.
    plain.remove(bracketed);
    for (qsizetype i = 0; i < plain.size(); ++i)
        if (plain[i] == QLatin1Char('&'))
            plain.remove(i, 1);  // the next character stays, "&&" as "&"
    return plain;
}
