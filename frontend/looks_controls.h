// The controls of the movie's looks: a swatch button for a colour, which
// opens the colour dialog (for the background with "Transparent" among its
// choices), and the font's list.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <cstdint>
#include <vector>

#include "font_choices.h"

class ColourButton : public QPushButton {
    Q_OBJECT
public:
    // with_transparent: TRANSPARENT_BACKGROUND is among the choices.
    ColourButton(std::uint32_t colour, bool with_transparent, QWidget* parent);
    std::uint32_t colour() const { return m_colour; }
    void setColour(std::uint32_t colour);

signals:
    void colourChanged(std::uint32_t colour);

private:
    void choose();
    std::uint32_t m_colour;
    bool m_with_transparent;
};

// The swatch a colour shows as: filled with it, a checkerboard for none.
QIcon colour_swatch(std::uint32_t colour, QSize size);

// The usual font first (no family: the renderer's own lookup), then the
// installed families that can draw the title, and the one chosen whatever
// it draws.
class FontBox : public QComboBox {
    Q_OBJECT
public:
    explicit FontBox(QWidget* parent);
    // The family chosen; empty for the usual font.
    QString family() const;
    // Chosen as is, listed even before the families are known.
    void setFamily(const QString& family);
    void setFamilies(std::vector<FontFamily> families);
    // Finds the families on a worker thread, then lists them; a family
    // chosen meanwhile stays, one chosen before that is not usable gives
    // way to the usual font (familyGone).
    void listFamilies();
    bool knowsFamilies() const { return m_known; }
    // Whether family is one of those found usable.
    bool isUsable(const QString& family) const;
    void setTitle(const QString& title);

signals:
    void familyChanged(const QString& family);
    void familyGone(const QString& family);

private:
    void fill(const QString& chosen);
    std::vector<FontFamily> m_families;
    QString m_title;
    bool m_known = false;
};
