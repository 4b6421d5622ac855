#include "title_dialog.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>
#include <cmath>
#include <cstring>

#include "about_box.h"
#include "contract.h"
#include "dialog_settings.h"
#include "dialog_text.h"
#include "helper_path.h"
#include "looks_controls.h"
#include "movie_drag.h"
#include "movie_preview.h"
#include "provision.h"
#include "renderer_process.h"
#include "save_dialog.h"
#include "texts.h"
#include "ui_fonts.h"
#include "up_down.h"
#include "window_placement.h"

namespace {

constexpr int MIN_WIDTH = DIALOG_MIN_WIDTH, MAX_WIDTH = DIALOG_MAX_WIDTH;
constexpr int MIN_HEIGHT = DIALOG_MIN_HEIGHT, MAX_HEIGHT = DIALOG_MAX_HEIGHT;
constexpr int MAX_TITLE_CHARACTERS = DIALOG_TITLE_CHARACTERS;
// The window's size in dialog units as first opened, and the smallest that
// still shows every control whole.
constexpr int TEMPLATE_WIDTH = 402, TEMPLATE_HEIGHT = 411;
constexpr int MIN_AREA_HEIGHT = 60, MARGIN = 5, LABEL_GAP = 3;

// Where each control lies in dialog units at the size first opened, by its
// object name; a field with a spinner gives the spinner's width. The
// constructor and layoutControls() both read it.
struct Place {
    const char* name;
    QRect units;
    int spin_width = 0;
};
const Place PLACES[] = {
    {"text_colour_label", {5, 336, 83, 15}},
    {"text_colour", {93, 336, 25, 15}},
    {"background_label", {121, 336, 44, 15}},
    {"background", {168, 336, 25, 15}},
    {"font_label", {196, 336, 55, 15}},
    {"font", {254, 336, 104, 15}},
    {"title_label", {63, 360, 25, 15}},
    {"title", {93, 360, 155, 15}},
    {"play", {258, 360, 35, 15}},
    {"save", {298, 360, 35, 15}},
    {"width_label", {63, 384, 25, 15}},
    {"width", {93, 384, 40, 15}, 10},
    {"height_label", {148, 384, 25, 15}},
    {"height", {173, 384, 35, 15}, 9},
    {"make", {218, 384, 30, 15}},
    {"close", {283, 384, 35, 15}},
    {"help", {323, 384, 35, 15}},
    {"preview_area", {5, 5, 390, 321}},
};

const Place& place_of(const char* name)
{
    for (const Place& p : PLACES)
        if (std::strcmp(p.name, name) == 0)
            return p;
    Q_UNREACHABLE();
}

// Tabs and line breaks become spaces, as the movie shows them; text beyond
// the limit is cut, as an edit control's limit does.
class TitleLimit : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override
    {
        const QString cut = cut_to_characters(title_as_typed(input), MAX_TITLE_CHARACTERS);
        if (cut != input) {
            input = cut;
            pos = std::min(pos, static_cast<int>(input.size()));
        }
        return Acceptable;
    }
};

// Windows' MulDiv: rounds half away from zero.
int mul_div(int value, int numerator, int denominator)
{
    const long long p = static_cast<long long>(value) * numerator;
    return static_cast<int>(p >= 0 ? (p + denominator / 2) / denominator : (p - denominator / 2) / denominator);
}

QLabel* make_label(const char* caption, const char* name, QWidget* field, QWidget* parent)
{
    auto* l = new QLabel(ui_text(caption), parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setBuddy(field);  // its mnemonic focuses the field; a screen reader names the field by it
    return l;
}

QLineEdit* make_field(const char* name, const char* accessible, QWidget* parent)
{
    auto* f = new QLineEdit(parent);
    f->setObjectName(QLatin1String(name));
    f->setAccessibleName(ui_text(accessible));
    return f;
}

// What a control shows of its text: the mnemonic's letter stays, underlined.
QString shown_text(const QString& text) { return QString(text).remove(QLatin1Char('&')); }

void set_button_text(QPushButton* b, const char* caption)
{
    b->setText(ui_text(caption));
    b->setAccessibleName(without_mnemonic(b->text()));
}

}  // namespace

QString message_caption() { return ui_text(texts::CAPTION); }

TitleDialog::TitleDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint),
      m_program_folder(QCoreApplication::applicationDirPath())
{
    setWindowTitle(ui_text(texts::CAPTION));
    setObjectName(QStringLiteral("TitleDialog"));

    setFont(ui_font(QLocale()));
    const QFontMetrics metrics(font());
    m_base_x = (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    m_base_y = metrics.height();
    m_template_size = mapDialogRect(QRect(0, 0, TEMPLATE_WIDTH, TEMPLATE_HEIGHT)).size();

    createControls();
    createPreview();
    restoreSettings();
    const QRect area = place_of("preview_area").units;
    resize(m_template_size);
    layoutControls();
    // Narrower, the controls' row would be cut; they never move sideways.
    int right = 0;
    for (const Place& p : PLACES)
        if (p.units != area)
            right = std::max(right, findChild<QWidget*>(QLatin1String(p.name))->geometry().right() + 1);
    setMinimumSize(right + mapDialogRect(QRect(0, 0, MARGIN, 0)).width(),
                   mapDialogRect(QRect(0, 0, 0, TEMPLATE_HEIGHT - area.height() + MIN_AREA_HEIGHT)).height());
    // As it shows, the window is fitted to the screen: as it was left, or
    // large enough for the largest movie at one pixel to a device pixel.
    new WindowPlacement(this, [this, area](qreal device_ratio) {
        const QSize movie(std::ceil(MAX_WIDTH / device_ratio), std::ceil(MAX_HEIGHT / device_ratio));
        const QSize inside = mapDialogRect(area).size() - QSize(2 * m_area->frameWidth(), 2 * m_area->frameWidth());
        return m_template_size + (movie - inside).expandedTo(QSize(0, 0));
    });
    checkWorkingFiles();
    connectControls();
    m_title_field->setFocus();
    m_title_field->selectAll();
}

QPushButton* TitleDialog::button(const char* caption, const char* name)
{
    auto* b = new QPushButton(this);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);  // no default button: Enter is the dialog's own
    set_button_text(b, caption);
    b->setProperty("texts", QStringList{b->text()});  // every text it shows, to make room for
    return b;
}

// The controls in the window's reading order, which is the tab order;
// layoutControls() places them.
void TitleDialog::createControls()
{
    m_title_field = make_field("title", texts::NAME_TITLE, this);
    m_title_label = make_label(texts::LABEL_TITLE, "title_label", m_title_field, this);
    m_play = button(texts::PLAY, "play");
    m_play->setProperty("texts", QStringList{ui_text(texts::PLAY), ui_text(texts::STOP)});
    m_save = button(texts::SAVE, "save");
    m_width_field = make_field("width", texts::NAME_WIDTH, this);
    m_width_field->setText(QString::number(m_width));
    m_width_label = make_label(texts::LABEL_WIDTH, "width_label", m_width_field, this);
    m_height_field = make_field("height", texts::NAME_HEIGHT, this);
    m_height_field->setText(QString::number(m_height));
    m_height_label = make_label(texts::LABEL_HEIGHT, "height_label", m_height_field, this);
    m_make = button(texts::MAKE, "make");
    m_make->setProperty("texts", QStringList{ui_text(texts::MAKE), ui_text(texts::CANCEL)});
    m_close = button(texts::CLOSE, "close");
    m_help = button(texts::HELP, "help");
    m_help->setMenu(help_menu(this));
    m_help->menu()->setAccessibleName(without_mnemonic(m_help->text()));
    createLooksControls();
    // The looks' row is read first; the window starts in the title.
    const QList<QWidget*> order{m_text_colour, m_background,   m_font, m_title_field, m_play, m_save,
                                m_width_field, m_height_field, m_make, m_close,       m_help};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    const auto spin = [this](QLineEdit* field, int minimum, int maximum, const char* up, const char* down) {
        const Place& p = place_of(field->objectName().toLatin1().constData());
        field->setGeometry(mapDialogRect(p.units));
        auto* s = new UpDown(field, minimum, maximum, mapDialogRect(QRect(0, 0, p.spin_width, 15)).width(), this);
        s->setObjectName(field->objectName() + QLatin1String("_spin"));
        s->setAccessibleNames(ui_text(up), ui_text(down));
        return s;
    };
    m_width_spin = spin(m_width_field, MIN_WIDTH, MAX_WIDTH, texts::NAME_WIDTH_UP, texts::NAME_WIDTH_DOWN);
    m_height_spin = spin(m_height_field, MIN_HEIGHT, MAX_HEIGHT, texts::NAME_HEIGHT_UP, texts::NAME_HEIGHT_DOWN);
    m_play->setEnabled(false);
    m_save->setEnabled(false);
}

// A row of their own over the title's, in room the preview area gives up
// (it still shows the largest movie whole): at their defaults the window,
// its other controls and the movie are as without them.
void TitleDialog::createLooksControls()
{
    const auto colour = [this](bool with_transparent, const char* name, const char* accessible) {
        auto* b = new ColourButton(with_transparent ? DEFAULT_COLOURS.background : DEFAULT_COLOURS.text,
                                   with_transparent, this);
        b->setObjectName(QLatin1String(name));
        b->setAccessibleName(ui_text(accessible));
        return b;
    };
    m_text_colour = colour(false, "text_colour", texts::NAME_TEXT_COLOUR);
    m_text_colour_label = make_label(texts::LABEL_TEXT_COLOUR, "text_colour_label", m_text_colour, this);
    m_background = colour(true, "background", texts::NAME_BACKGROUND);
    m_background_label = make_label(texts::LABEL_BACKGROUND, "background_label", m_background, this);
    m_font = new FontBox(this);
    m_font->setObjectName(QStringLiteral("font"));
    m_font->setAccessibleName(ui_text(texts::NAME_FONT));
    // Its list, a window of its own while open, is named as the control.
    QWidget* popup = m_font->view()->parentWidget();
    const QList<QWidget*> lists = popup->findChildren<QWidget*>() << popup;
    for (QWidget* list : lists)
        if (list->accessibleName().isEmpty())
            list->setAccessibleName(ui_text(texts::NAME_FONT));
    m_font_label = make_label(texts::LABEL_FONT, "font_label", m_font, this);
}

// The black area, the movie in it, and the notes over its foot.
void TitleDialog::createPreview()
{
    m_area = new QFrame(this);
    m_area->setObjectName(QStringLiteral("preview_area"));
    m_area->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_area->setAutoFillBackground(true);
    QPalette black = m_area->palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    m_area->setPalette(black);
    m_area->setAccessibleName(ui_text(texts::NAME_PREVIEW));

    m_preview = new MoviePreview(m_area);
    m_drag = new MovieDrag(m_preview);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setAccessibleName(ui_text(texts::NAME_PREVIEW));
    m_preview->hide();

    m_note = new QLabel(m_area);
    m_note->setObjectName(QStringLiteral("out_of_date_note"));
    m_note->setAccessibleName(ui_text(texts::NAME_NOTE));
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setAutoFillBackground(true);
    QPalette note = m_note->palette();
    note.setColor(QPalette::Window, QColor(40, 40, 40));
    note.setColor(QPalette::WindowText, Qt::white);
    m_note->setPalette(note);
    m_note->hide();

    m_busy = new QWidget(m_area);
    m_busy->setObjectName(QStringLiteral("busy"));
    m_busy->setAutoFillBackground(true);
    m_busy->setPalette(note);
    m_busy->setAccessibleName(ui_text(texts::MAKING));
    auto* busy_layout = new QVBoxLayout(m_busy);
    auto* busy_text = new QLabel(ui_text(texts::MAKING), m_busy);
    busy_text->setAlignment(Qt::AlignCenter);
    auto* busy_bar = new QProgressBar(m_busy);
    busy_bar->setRange(0, 0);  // no measure of how far: it moves while the work goes on
    busy_bar->setTextVisible(false);
    busy_bar->setAccessibleName(ui_text(texts::MAKING));
    busy_layout->addWidget(busy_text);
    busy_layout->addWidget(busy_bar);
    m_busy->hide();
}

// What was used last time; the first start offers the usual defaults.
void TitleDialog::restoreSettings()
{
    const DialogSettings settings = DialogSettings::load();
    m_title_field->setValidator(new TitleLimit(m_title_field));
    m_title_field->setText(cut_to_characters(title_as_typed(settings.title), MAX_TITLE_CHARACTERS));
    if (settings.frame_width != 0 && settings.frame_width != m_width) {
        m_width = settings.frame_width;
        m_height = height_for_width(m_width);
        m_width_field->setText(QString::number(m_width));
        m_height_field->setText(QString::number(m_height));
    }
    m_text_colour->setColour(settings.looks.colours.text);
    m_background->setColour(settings.looks.colours.background);
    m_font->setTitle(m_title_field->text());
    m_font->setFamily(settings.looks.font);
    m_font->listFamilies();
}

TitleLooks TitleDialog::looks() const
{
    TitleLooks chosen;
    chosen.colours = {m_background->colour(), m_text_colour->colour()};
    chosen.font = m_font->family();
    return chosen;
}

void TitleDialog::checkWorkingFiles()
{
    const Provision provision = check_working_files();
    if (!provision.folder_writable)
        m_startup_message = ui_text(texts::FOLDER_READ_ONLY).arg(QDir::toNativeSeparators(QDir::currentPath()));
    else if (!provision.not_files.isEmpty())
        m_startup_message = ui_text(texts::NOT_A_FILE).arg(QDir::toNativeSeparators(provision.not_files.first()));
    else if (!provision.font_found)
        m_startup_message = ui_text(texts::NO_JAPANESE_FONT);
}

// Connected after the fields were filled: the members keep their values.
void TitleDialog::connectControls()
{
    connect(m_width_field, &QLineEdit::textChanged, this, &TitleDialog::widthEdited);
    connect(m_height_field, &QLineEdit::textChanged, this, &TitleDialog::heightEdited);
    connect(m_title_field, &QLineEdit::textChanged, this, &TitleDialog::updateOutOfDate);
    connect(m_title_field, &QLineEdit::textChanged, m_font, &FontBox::setTitle);
    connect(m_text_colour, &ColourButton::colourChanged, this, &TitleDialog::updateOutOfDate);
    connect(m_background, &ColourButton::colourChanged, this, &TitleDialog::updateOutOfDate);
    connect(m_font, &FontBox::familyChanged, this, [this] {
        m_font_note.clear();
        updateOutOfDate();
    });
    // The font remembered has gone: the usual one takes its place.
    connect(m_font, &FontBox::familyGone, this, [this](const QString& family) {
        m_font_note = ui_text(texts::FONT_GONE).arg(family);
        updateOutOfDate();
    });
    connect(m_make, &QPushButton::clicked, this, &TitleDialog::make);
    connect(m_play, &QPushButton::clicked, this, &TitleDialog::play);
    connect(m_save, &QPushButton::clicked, this, &TitleDialog::save);
    connect(m_close, &QPushButton::clicked, this, &TitleDialog::requestClose);
    connect(m_preview, &MoviePreview::playingChanged, this, &TitleDialog::playingChanged);
    // The desktop's keys; Enter and Escape are keyPressEvent's.
    const auto key = [this](QKeyCombination k, auto action) {
        connect(new QShortcut(QKeySequence(k), this), &QShortcut::activated, this, action);
    };
    key(Qt::CTRL | Qt::Key_S, [this] {
        if (m_save->isEnabled())
            save();
    });
    key(Qt::CTRL | Qt::Key_Q, &TitleDialog::requestClose);
    key(Qt::CTRL | Qt::Key_W, &TitleDialog::requestClose);
    updateOutOfDate();
}

TitleDialog::~TitleDialog()
{
    endJob();
    m_preview->disconnect(this);
}

void TitleDialog::setProgramFolder(const QString& folder) { m_program_folder = folder; }

QRect TitleDialog::mapDialogRect(const QRect& units) const
{
    const int left = mul_div(units.x(), m_base_x, 4);
    const int top = mul_div(units.y(), m_base_y, 8);
    const int right = mul_div(units.x() + units.width(), m_base_x, 4);
    const int bottom = mul_div(units.y() + units.height(), m_base_y, 8);
    return QRect(left, top, right - left, bottom - top);
}

// The preview area grows and shrinks with the window; the controls keep
// their places below it, from its left edge. At the size first opened
// everything lies where the template puts it.
void TitleDialog::layoutControls()
{
    const QSize grown = size() - m_template_size;
    const int gap = mapDialogRect(QRect(0, 0, 5, 0)).width();
    const int margins = mapDialogRect(QRect(0, 0, 8, 0)).width();
    QMap<int, int> row_end;  // the right end of what was placed in each row
    for (const Place& p : PLACES) {
        auto* w = findChild<QWidget*>(QLatin1String(p.name), Qt::FindDirectChildrenOnly);
        QRect r = mapDialogRect(p.units).translated(0, grown.height());
        if (w == m_area) {
            w->setGeometry(QRect(mapDialogRect(p.units).topLeft(), mapDialogRect(p.units).size() + grown));
            continue;
        }
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            // A longer text in another language widens a button to the
            // right, and what follows in its row moves along.
            for (const QString& text : b->property("texts").toStringList())
                r.setWidth(std::max(r.width(), b->fontMetrics().horizontalAdvance(shown_text(text)) + margins));
            r.setWidth(std::max(r.width(), b->sizeHint().width()));  // with its menu's arrow, if any
            if (row_end.contains(r.y()))
                r.moveLeft(std::max(r.left(), row_end[r.y()] + gap));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            // Apart from its field, and right-aligned: a longer text grows to the left.
            const QRect field = mapDialogRect(place_of(l->buddy()->objectName().toLatin1().constData()).units);
            r.setRight(std::min(r.right(), field.left() - 1 - mapDialogRect(QRect(0, 0, LABEL_GAP, 0)).width()));
            r.setLeft(std::min(r.left(), r.right() + 1 - l->sizeHint().width()));
        }
        if (p.spin_width != 0) {
            auto* spin = findChild<UpDown*>(QLatin1String(p.name) + QLatin1String("_spin"));
            const int s = mapDialogRect(QRect(0, 0, p.spin_width, p.units.height())).width();
            spin->setGeometry(r.right() + 1 - s, r.y(), s, r.height());
            r.setWidth(r.width() - s);
        }
        w->setGeometry(r);
        row_end[r.y()] = std::max(row_end.value(r.y()), r.right() + (p.spin_width != 0 ? mapDialogRect(QRect(0, 0, p.spin_width, 0)).width() : 0) + 1);
    }
    const QRect inside = m_area->contentsRect();
    const int note_height = std::min(m_note->heightForWidth(inside.width()) + 8, inside.height());
    m_note->setGeometry(inside.x(), inside.bottom() + 1 - note_height, inside.width(), note_height);
    // Where the note is, below the title of the movie shown.
    const int busy_height = std::min(m_busy->sizeHint().height(), inside.height());
    m_busy->setGeometry(inside.x(), inside.bottom() + 1 - busy_height, inside.width(), busy_height);
    if (m_preview->isOpen())
        placePreview();
}

void TitleDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layoutControls();
}

void TitleDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the focused button, and elsewhere makes the movie; Esc
    // cancels a Make, else closes the window as a dialog's Esc does.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button != nullptr) {
            if (button->isEnabled())
                button->animateClick();
        } else if (!isMaking()) {
            make();
        }
        event->accept();
        return;
    case Qt::Key_Escape:
        if (isMaking())
            m_job->cancel();
        else
            requestClose();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
void TitleDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (!m_startup_message.isEmpty())
        QTimer::singleShot(0, this, [this] { showMessage(m_startup_message, QMessageBox::Warning); });
}

void TitleDialog::closeEvent(QCloseEvent* event)
{
    // Nothing of ours outlives the window: a Make in progress ends with it.
    if (isMaking()) {
        endJob();
        setBusy(false);
    }
    m_preview->stop();
    DialogSettings::saveMovie(m_title_field->text(), m_width, m_height, looks());
    QDialog::closeEvent(event);
}

// The other field shows the coupled number; writing it is no edit of its own.
void TitleDialog::widthEdited(const QString& text)
{
    m_width = read_field_int(text);
    m_height = height_for_width(m_width);
    const QSignalBlocker quiet(m_height_field);
    m_height_field->setText(QString::number(m_height));
    updateOutOfDate();
}

void TitleDialog::heightEdited(const QString& text)
{
    m_height = read_field_int(text);
    m_width = width_for_height(m_height);
    const QSignalBlocker quiet(m_width_field);
    m_width_field->setText(QString::number(m_width));
    updateOutOfDate();
}

// Once the fields ask for another movie than the one on show, the preview
// says so: Play and Save still act on the movie shown, which it names.
void TitleDialog::updateOutOfDate()
{
    m_out_of_date = m_preview->isOpen() && (m_title_field->text() != m_shown_title ||
                                            QSize(m_width, m_height) != m_shown_size || looks() != m_shown_looks);
    m_preview->setDimmed(m_out_of_date);
    const QString text = noteLines().join(QLatin1Char('\n'));
    if (text != m_note->text()) {
        m_note->setText(text);
        m_note->setAccessibleDescription(text);
        // Told to a screen reader as it changes, as a status line is.
        QAccessibleEvent changed(m_note, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
    // While a movie is made, the busy note takes its place.
    m_note->setVisible(!text.isEmpty() && !isMaking());
    layoutControls();
}

// What the user should know of the title before Make, then of the movie shown.
QStringList TitleDialog::noteLines() const
{
    QStringList lines;
    const QString title = m_title_field->text();
    for (const DrawnAs& d : drawn_otherwise(title))
        lines << ui_text(d.note);
    if (cut_to_characters(title, MAX_TITLE_CHARACTERS - 1) != title)
        lines << ui_text(texts::TITLE_FULL).arg(MAX_TITLE_CHARACTERS);
    if (!m_font_note.isEmpty())
        lines << m_font_note;
    if (m_cancelled)
        lines << ui_text(texts::CANCELLED);
    if (m_out_of_date)
        lines << outOfDateNote();
    return lines;
}

QString TitleDialog::outOfDateNote() const
{
    if (!m_out_of_date)
        return {};
    const bool looks_only = m_title_field->text() == m_shown_title && QSize(m_width, m_height) == m_shown_size;
    return ui_text(looks_only ? texts::LOOKS_OUT_OF_DATE : texts::OUT_OF_DATE)
        .arg(m_shown_title)
        .arg(m_shown_size.width())
        .arg(m_shown_size.height());
}

void TitleDialog::make()
{
    if (isMaking()) {  // the button reads Cancel meanwhile
        // A double-click's second click is no Cancel.
        if (m_make_clicked.isValid() && m_make_clicked.elapsed() < QApplication::doubleClickInterval())
            return;
        m_job->cancel();
        return;
    }
    if (m_width < MIN_WIDTH || m_width > MAX_WIDTH || m_height < MIN_HEIGHT || m_height > MAX_HEIGHT) {
        showMessage(ui_text(texts::BAD_RANGE) + QLatin1Char('\n') +
                        ui_text(texts::RANGE_DETAIL)
                            .arg(MIN_WIDTH).arg(MAX_WIDTH).arg(MIN_HEIGHT).arg(MAX_HEIGHT).arg(m_width).arg(m_height),
                    QMessageBox::Warning);
        return;
    }
    // What the renderer would refuse is caught here, in the user's words.
    const QString title = m_title_field->text();
    QString why;
    if (const char32_t c = first_undrawable(title); c != 0)
        why = ui_text(texts::TITLE_UNDRAWABLE)
                  .arg(QChar::isSurrogate(c) ? QString(QChar::ReplacementCharacter) : QString::fromUcs4(&c, 1))
                  .arg(QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    else if (title_is_blank(title))
        why = ui_text(texts::TITLE_BLANK);
    else if (cut_to_characters(title, MAX_TITLE_CHARACTERS) != title)
        why = ui_text(texts::TITLE_TOO_LONG).arg(MAX_TITLE_CHARACTERS);
    if (!why.isEmpty()) {
        showMessage(ui_text(texts::BAD_TITLE) + QLatin1Char('\n') + why, QMessageBox::Warning);
        return;
    }

    // The preview keeps its movie open: the renderer replaces "temp.avi" by a
    // new file, so what is on show stays whole whatever happens to the name.
    m_preview->stop();
    const QString renderer = find_renderer(m_program_folder);
    if (renderer.isEmpty()) {
        showKeptMovie();
        showMessage(ui_text(texts::RENDER_NOT_STARTED).arg(QLatin1String(RENDERER_NAME)), QMessageBox::Critical);
        return;
    }
    m_making_title = title;
    m_making_size = QSize(m_width, m_height);
    m_making_looks = looks();
    m_cancelled = false;
    m_make_clicked.start();
    setBusy(true);
    m_job = new MakeJob(renderer, this);
    connect(m_job, &MakeJob::finished, this, &TitleDialog::makeFinished);
    m_job->start(title, m_making_size, m_making_looks);
}

void TitleDialog::makeFinished(const MakeJob::Result& result)
{
    endJob();
    if (result.outcome == MakeJob::Outcome::cancelled) {
        m_cancelled = true;
        setBusy(false);
        updateOutOfDate();
        return;
    }
    if (result.outcome == MakeJob::Outcome::made) {
        m_preview->setTransparentBackground(m_making_looks.transparent());
        m_preview->openMovie(QLatin1String(MOVIE_FILE_NAME));
        m_drag->setFile({});  // a new movie: not saved yet
        if (m_preview->isOpen()) {
            m_shown_title = m_making_title;
            m_shown_size = m_making_size;
            m_shown_looks = m_making_looks;
        }
    }
    endMake(result.message, result.severity == MakeJob::Severity::warning ? QMessageBox::Warning
                            : result.severity == MakeJob::Severity::error ? QMessageBox::Critical
                                                                          : QMessageBox::NoIcon);
}

void TitleDialog::endMake(const QString& message, QMessageBox::Icon icon)
{
    setBusy(false);
    showKeptMovie();
    updateOutOfDate();
    if (!message.isEmpty())
        showMessage(message, icon);
}

void TitleDialog::endJob()
{
    if (m_job == nullptr)
        return;
    MakeJob* job = m_job;
    m_job = nullptr;
    job->disconnect(this);
    job->cancel();  // what still runs ends now
    job->deleteLater();
}

void TitleDialog::setBusy(bool busy)
{
    set_button_text(m_make, busy ? texts::CANCEL : texts::MAKE);
    m_busy->setVisible(busy);
    m_busy->raise();
    m_note->setVisible(!busy && !m_note->text().isEmpty());
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    layoutControls();
}

// The open movie's whole title as a still, or nothing; Play and Save act on it.
void TitleDialog::showKeptMovie()
{
    if (m_preview->isOpen()) {
        m_preview->showFrame(whole_title_frame(m_preview->frameCount()));
        m_preview->rewind();
        placePreview();
        m_preview->show();
    } else {
        m_preview->hide();
    }
    m_play->setEnabled(m_preview->isOpen());
    m_save->setEnabled(m_preview->isOpen() && first_save_format(nullptr, m_shown_looks.transparent()) != nullptr);
}

// Centred inside the area's border, one movie pixel to one screen pixel;
// scaled down to fit, never up.
void TitleDialog::placePreview()
{
    const QRect inside = m_area->contentsRect();
    const qreal scale = m_area->devicePixelRatioF();
    const QSize movie = m_preview->movieSize();
    QSizeF shown(movie.width() / scale, movie.height() / scale);
    if (shown.width() > inside.width() || shown.height() > inside.height())
        shown = shown.scaled(inside.size(), Qt::KeepAspectRatio);
    const QSize size(static_cast<int>(std::ceil(shown.width() - 0.01)), static_cast<int>(std::ceil(shown.height() - 0.01)));
    QRect view(QPoint(inside.x() + (inside.width() - size.width()) / 2, inside.y() + (inside.height() - size.height()) / 2), size);
    // At a fractional scale a view at some logical places starts part way
    // into a device pixel, and the movie is no longer one to one: moved to
    // the nearest place inside the area that starts on a whole one.
    const QPoint offset = m_area->mapTo(this, QPoint(0, 0));
    const auto whole = [scale](int v) { return std::abs(v * scale - std::round(v * scale)) < 0.001; };
    for (const int d : {0, 1, -1, 2, -2, 3, -3})
        if (whole(offset.x() + view.x() + d) && inside.contains(view.translated(d, 0))) {
            view.translate(d, 0);
            break;
        }
    for (const int d : {0, 1, -1, 2, -2, 3, -3})
        if (whole(offset.y() + view.y() + d) && inside.contains(view.translated(0, d))) {
            view.translate(0, d);
            break;
        }
    m_preview->setGeometry(view);
    m_preview->update();
}

// Play while it plays stops; the still of the whole title then comes back,
// as at the end.
void TitleDialog::play()
{
    if (m_preview->isPlaying()) {
        m_preview->stop();
        return;
    }
    m_preview->play();
}

void TitleDialog::playingChanged(bool playing)
{
    set_button_text(m_play, playing ? texts::STOP : texts::PLAY);
    if (!playing && m_preview->isOpen()) {
        m_preview->showFrame(whole_title_frame(m_preview->frameCount()));
        m_preview->rewind();
    }
    layoutControls();
}

void TitleDialog::save()
{
    // The movie on show is saved, whatever the fields say now; the dialog
    // starts where the last movie was saved, else in the user's videos, with
    // the type last saved as.
    const DialogSettings settings = DialogSettings::load();
    const bool transparent = m_shown_looks.transparent();
    const OutputFormat* offered =
        first_save_format(output_format_named(settings.save_format.toLatin1().constData()), transparent);
    if (offered == nullptr)
        return;
    const QString working = QDir::currentPath();
    SaveDialog dialog(this, settings.folderToOffer(), file_name_for_title(m_shown_title, *offered), *offered,
                      transparent);
    const bool confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // The movie and the font are found relative to the working folder: keep it.
    QDir::setCurrent(working);
    if (!confirmed || m_preview->movieDescriptor() < 0)
        return;
    const QString target = dialog.selectedFiles().constFirst();
    const OutputFormat& format = dialog.chosenFormat();
    const std::optional<SaveJob::Result> result = runSave(target, format);
    // Cancel ends the Save as the user asked: nothing to tell.
    if (!result)
        return;
    if (result->outcome == SaveJob::Outcome::failed)
        showMessage(ui_text(texts::SAVE_FAILED) + QLatin1Char('\n') + QDir::toNativeSeparators(target) +
                        QLatin1Char('\n') + result->message,
                    QMessageBox::Critical);
    else if (result->outcome == SaveJob::Outcome::saved) {
        DialogSettings::saveSaved(QFileInfo(target).absolutePath(), QLatin1String(format.name));
        m_drag->setFile(target);
    }
}

std::optional<SaveJob::Result> TitleDialog::runSave(const QString& target, const OutputFormat& format)
{
    // The file is written on a worker thread and by the encoder; meanwhile
    // the window keeps painting and only the progress's Cancel acts, as in
    // the file dialog before it.
    QProgressDialog progress(ui_text(texts::SAVING).arg(QFileInfo(target).fileName()), ui_text(texts::CANCEL), 0, 0,
                             this);
    progress.setWindowTitle(message_caption());
    // Room for the whole caption beside the window manager's buttons.
    progress.setMinimumWidth(progress.fontMetrics().horizontalAdvance(message_caption()) * 3 / 2 +
                             mapDialogRect(QRect(0, 0, 80, 0)).width());
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setMinimumDuration(300);  // a quick copy shows none
    progress.setValue(0);
    SaveJob job;
    QEventLoop waiting;
    m_save_progress = &progress;
    connect(&job, &SaveJob::progress, this, &TitleDialog::saveProgress);
    connect(&job, &SaveJob::finished, &waiting, &QEventLoop::quit);
    connect(&progress, &QProgressDialog::canceled, &job, &SaveJob::cancel);
    job.start(m_preview->movieDescriptor(), target, format, converted_from_a_movie(format) ? encoderProgram() : QString(),
              m_shown_looks.transparent());
    waiting.exec();
    m_save_progress = nullptr;
    // Left early (the program quits): the job ends with this function.
    if (job.isRunning() || job.result().outcome == SaveJob::Outcome::cancelled)
        return std::nullopt;
    return job.result();
}  // the progress window, and the timer that would show it, go here: nothing covers the message

QString TitleDialog::encoderProgram() const
{
    const QString renderer = find_renderer(m_program_folder);
    if (renderer.isEmpty())
        return {};
    const std::string folder = QFile::encodeName(QFileInfo(renderer).absolutePath()).toStdString();
    return QFile::decodeName(helper_path(folder, ENCODER_PROGRAM).c_str());
}

void TitleDialog::saveProgress(int done, int total)
{
    if (m_save_progress == nullptr)
        return;
    m_save_progress->setMaximum(total);
    m_save_progress->setValue(done);
}

void TitleDialog::requestClose() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

void TitleDialog::showMessage(const QString& message, QMessageBox::Icon icon)
{
    QMessageBox box(icon, message_caption(), message, QMessageBox::Ok, this);
    box.exec();
}
