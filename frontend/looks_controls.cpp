/*
 * Lets the user pick the movie's colours and font, and tells the owner by signals only when a
 * choice really changes. A colour button holds its colour and redraws its swatch from it. The font
 * list is rebuilt whole by fill() whenever the title, the families or the choice changes, so its
 * entries follow from those three alone. The families arrive later from a worker thread, and until
 * then the list holds just the usual font and the chosen one.
 */
#include "looks_controls.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QPainter>
#include <QSignalBlocker>
#include <QtConcurrent/QtConcurrentRun>

#include "colours.h"
#include "dialog_text.h"
#include "movie_preview.h"
#include "texts.h"
#include "title_looks.h"

QIcon colour_swatch(std::uint32_t colour, QSize size)
{
    QPixmap swatch(size);
    swatch.fill(QColor::fromRgb(colour == TRANSPARENT_BACKGROUND ? 0 : colour));
    QPainter painter(&swatch);
    if (colour == TRANSPARENT_BACKGROUND)
        paint_checkerboard(painter, swatch.rect(), std::max(size.height() / 3, 2));
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, so both shrink by
    // one: on a 32 by 14 swatch the frame ends at column 31 and row 13.
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    return QIcon(swatch);
}

ColourButton::ColourButton(std::uint32_t colour, bool with_transparent, QWidget* parent)
    : QPushButton(parent), m_colour(colour), m_with_transparent(with_transparent)
{
    // In a dialog, Enter would otherwise press this button while it has the focus.
    setAutoDefault(false);
    setColour(colour);
    connect(this, &QPushButton::clicked, this, &ColourButton::choose);
}

// Emits nothing, so the owner can set a colour without hearing it back; choose() emits after the
// user's change.
void ColourButton::setColour(std::uint32_t colour)
{
    m_colour = colour;
    setIcon(colour_swatch(colour, QSize(fontMetrics().height() * 2, fontMetrics().height() - 2)));
    setIconSize(QSize(fontMetrics().height() * 2, fontMetrics().height() - 2));
    setAccessibleDescription(colour == TRANSPARENT_BACKGROUND ? without_mnemonic(ui_text(texts::TRANSPARENT))
                                                              : colour_text(colour));
}

void ColourButton::choose()
{
    QColorDialog dialog(m_colour == TRANSPARENT_BACKGROUND ? QColor(Qt::black) : QColor::fromRgb(m_colour), window());
    // The dialog's title is the button's accessible name, so the owner has to set that name.
    dialog.setWindowTitle(without_mnemonic(accessibleName()));
    bool transparent = false;
    if (m_with_transparent) {
        // Qt's own dialog, whose buttons can take one more.
        dialog.setOption(QColorDialog::DontUseNativeDialog);
        if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
            QPushButton* none = buttons->addButton(ui_text(texts::TRANSPARENT), QDialogButtonBox::ActionRole);
            none->setObjectName(QStringLiteral("transparent"));
            // Capturing the local variable by reference holds because exec() below returns before
            // this function ends.
            connect(none, &QPushButton::clicked, &dialog, [&dialog, &transparent] {
                transparent = true;
                dialog.accept();
            });
        }
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    // rgb() carries the alpha in its top byte; the mask turns 0xFF102030 into 0x102030, the form
    // m_colour is compared in.
    const std::uint32_t chosen = transparent ? TRANSPARENT_BACKGROUND : dialog.selectedColor().rgb() & 0xFFFFFFu;
    if (chosen == m_colour)
        return;
    setColour(chosen);
    emit colourChanged(chosen);
}

FontBox::FontBox(QWidget* parent) : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fill(QString());
    // activated comes only from the user's choice, not from setCurrentIndex(), so fill() never
    // reports a change.
    connect(this, &QComboBox::activated, this, [this] { emit familyChanged(family()); });
}

QString FontBox::family() const { return currentData().toString(); }

void FontBox::setFamily(const QString& family) { fill(family); }

void FontBox::setFamilies(std::vector<FontFamily> families)
{
    m_families = std::move(families);
    m_known = true;
    fill(family());
}

void FontBox::listFamilies()
{
    const QString chosen = family();
    auto* listing = new QFutureWatcher<std::vector<FontFamily>>(this);
    // Connected before setFuture() below, so that a search that ends at once is not missed. The
    // watcher is deleted after its one result.
    connect(listing, &QFutureWatcherBase::finished, this, [this, listing, chosen] {
        setFamilies(listing->result());
        listing->deleteLater();
        // setFamilies() has kept the current choice listed, usable or not. If A was chosen at the
        // start and B meanwhile, B stays; if A is still chosen but was not found, the usual font
        // replaces it and the owner is told.
        if (chosen.isEmpty() || family() != chosen || isUsable(chosen))
            return;
        fill(QString());
        emit familyGone(chosen);
    });
    listing->setFuture(QtConcurrent::run(usable_families, QFontDatabase::families()));
}

bool FontBox::isUsable(const QString& family) const
{
    for (const FontFamily& f : m_families)
        if (f.name == family)
            return true;
    return false;
}

void FontBox::setTitle(const QString& title)
{
    m_title = title;
    fill(family());
}

void FontBox::fill(const QString& chosen)
{
    // clear() and the new entries move the current index, which would otherwise signal changes
    // nobody made.
    const QSignalBlocker quiet(this);
    clear();
    addItem(ui_text(texts::USUAL_FONT), QString());
    bool listed = chosen.isEmpty();
    for (const FontFamily& f : m_families) {
        // The chosen family skips the test, so typing a character it lacks does not change the
        // font under the user.
        if (f.name != chosen && !family_draws(f, m_title))
            continue;
        addItem(f.name, f.name);
        listed = listed || f.name == chosen;
    }
    // Not among the families found, or none are known yet: it gets an entry at the end, so that
    // findData() below can select it.
    if (!listed)
        addItem(chosen, chosen);
    setCurrentIndex(findData(chosen));
}
