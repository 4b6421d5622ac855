#include "title_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QValidator>

#include "dialog_text.h"
#include "movie_preview.h"
#include "provision.h"
#include "renderer_process.h"
#include "texts.h"
#include "up_down.h"

namespace {

constexpr int MIN_WIDTH = 160, MAX_WIDTH = 640;
constexpr int MIN_HEIGHT = 120, MAX_HEIGHT = 480;
constexpr int MAX_TITLE_CHARACTERS = 60;

QString ui(const char* utf8) { return QString::fromUtf8(utf8); }

// Pasted or typed text beyond 60 characters is cut, as an edit control's limit does.
class TitleLimit : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override
    {
        const QString cut = cut_to_characters(input, MAX_TITLE_CHARACTERS);
        if (cut.size() != input.size()) {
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

}  // namespace

TitleDialog::TitleDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint),
      m_program_folder(QCoreApplication::applicationDirPath())
{
    setWindowTitle(ui(texts::CAPTION));
    setObjectName(QStringLiteral("TitleDialog"));

    // "MS UI Gothic" 9 point, or the Japanese UI font fontconfig offers for it.
    QFont font(find_ui_font_family());
    font.setPointSize(9);
    setFont(font);
    const QFontMetrics metrics(font);
    m_base_x = (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    m_base_y = metrics.height();
    resize(mapDialogRect(QRect(0, 0, 402, 411)).size());

    const auto place = [this](QWidget* w, const char* name, int x, int y, int cx, int cy) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(mapDialogRect(QRect(x, y, cx, cy)));
    };
    const auto label = [&](const char* caption, const char* name, int x, int y, QWidget* field) {
        auto* l = new QLabel(ui(caption), this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setBuddy(field);  // a screen reader names the field by it
        place(l, name, x, y, 25, 15);
    };
    const auto button = [&](const char* caption, const char* name, int x, int y, int cx) {
        auto* b = new QPushButton(ui(caption), this);
        b->setAutoDefault(false);  // no default button: Enter presses only a focused one
        b->setAccessibleName(ui(caption));
        place(b, name, x, y, cx, 15);
        return b;
    };

    // Controls in tab order, positions in dialog units.
    m_title_field = new QLineEdit(this);
    place(m_title_field, "title", 93, 360, 155, 15);
    m_make = button(texts::MAKE, "make", 218, 384, 30);
    m_width_field = new QLineEdit(QString::number(m_width), this);
    place(m_width_field, "width", 93, 384, 40, 15);
    m_height_field = new QLineEdit(QString::number(m_height), this);
    place(m_height_field, "height", 173, 384, 35, 15);
    label(texts::LABEL_TITLE, "title_label", 63, 360, m_title_field);
    label(texts::LABEL_WIDTH, "width_label", 63, 384, m_width_field);
    label(texts::LABEL_HEIGHT, "height_label", 148, 384, m_height_field);
    m_title_field->setAccessibleName(ui(texts::NAME_TITLE));
    m_width_field->setAccessibleName(ui(texts::NAME_WIDTH));
    m_height_field->setAccessibleName(ui(texts::NAME_HEIGHT));
    m_area = new QFrame(this);
    m_area->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_area->setAutoFillBackground(true);
    QPalette black = m_area->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_area->setPalette(black);
    place(m_area, "preview_area", 5, 5, 390, 345);
    m_area->setAccessibleName(ui(texts::NAME_PREVIEW));
    m_play = button(texts::PLAY, "play", 258, 360, 35);
    m_close = button(texts::CLOSE, "close", 283, 384, 35);
    auto* width_spin = new UpDown(m_width_field, MIN_WIDTH, MAX_WIDTH, mapDialogRect(QRect(0, 0, 10, 15)).width(), this);
    width_spin->setObjectName(QStringLiteral("width_spin"));
    auto* height_spin = new UpDown(m_height_field, MIN_HEIGHT, MAX_HEIGHT, mapDialogRect(QRect(0, 0, 9, 15)).width(), this);
    height_spin->setObjectName(QStringLiteral("height_spin"));
    width_spin->setAccessibleNames(ui(texts::NAME_WIDTH_UP), ui(texts::NAME_WIDTH_DOWN));
    height_spin->setAccessibleNames(ui(texts::NAME_HEIGHT_UP), ui(texts::NAME_HEIGHT_DOWN));
    m_save = button(texts::SAVE, "save", 298, 360, 35);
    setTabOrder(m_title_field, m_make);
    setTabOrder(m_make, m_width_field);
    setTabOrder(m_width_field, m_height_field);
    setTabOrder(m_height_field, m_play);
    setTabOrder(m_play, m_close);
    setTabOrder(m_close, m_save);

    m_title_field->setValidator(new TitleLimit(m_title_field));
    m_title_field->setText(ui(texts::INITIAL_TITLE));
    m_title = m_title_field->text().toStdString();

    m_preview = new MoviePreview(m_area);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setAccessibleName(ui(texts::NAME_PREVIEW));
    m_preview->hide();
    m_play->setEnabled(false);
    m_save->setEnabled(false);
    const Provision provision = provide_working_files(m_program_folder);
    if (!provision.folder_writable)
        m_startup_message = ui(texts::FOLDER_READ_ONLY).arg(QDir::toNativeSeparators(QDir::currentPath()));
    else if (!provision.font_found)
        m_startup_message = ui(texts::NO_JAPANESE_FONT);

    // Connected after the fields were filled: the members keep 640 x 480.
    connect(m_width_field, &QLineEdit::textChanged, this, &TitleDialog::widthEdited);
    connect(m_height_field, &QLineEdit::textChanged, this, &TitleDialog::heightEdited);
    connect(m_make, &QPushButton::clicked, this, &TitleDialog::make);
    connect(m_play, &QPushButton::clicked, this, &TitleDialog::play);
    connect(m_save, &QPushButton::clicked, this, &TitleDialog::save);
    connect(m_close, &QPushButton::clicked, this, &TitleDialog::requestClose);

    m_title_field->setFocus();
    m_title_field->selectAll();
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

void TitleDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the focused button and nothing else; Esc does nothing:
    // only Close and the window's close command end the dialog.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button != nullptr && button->isEnabled())
            button->animateClick();
        event->accept();
        return;
    case Qt::Key_Escape:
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
        QTimer::singleShot(0, this, [this] { showMessage(m_startup_message); });
}

// The other field shows the coupled number; writing it is no edit of its own.
void TitleDialog::widthEdited(const QString& text)
{
    m_width = read_field_int(text);
    m_height = height_for_width(m_width);
    const QSignalBlocker quiet(m_height_field);
    m_height_field->setText(QString::number(m_height));
}

void TitleDialog::heightEdited(const QString& text)
{
    m_height = read_field_int(text);
    m_width = width_for_height(m_height);
    const QSignalBlocker quiet(m_width_field);
    m_width_field->setText(QString::number(m_width));
}

void TitleDialog::make()
{
    if (m_width < MIN_WIDTH || m_width > MAX_WIDTH || m_height < MIN_HEIGHT || m_height > MAX_HEIGHT) {
        showMessage(ui(texts::BAD_RANGE));
        return;
    }
    const QString title = m_title_field->text();
    if (title.isEmpty() || !title_is_drawable(title) || cut_to_characters(title, MAX_TITLE_CHARACTERS) != title) {
        showMessage(ui(texts::BAD_TITLE));
        return;
    }
    m_title = title.toStdString();

    // The preview keeps its movie open: the renderer replaces "temp.avi" by a
    // new file, so what is on show stays whole whatever happens to the name.
    m_preview->stop();
    const std::string size = std::to_string(m_width) + "x" + std::to_string(m_height);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const RendererRun run =
        run_renderer_program(QFile::encodeName(m_program_folder).toStdString(), {"-o", MOVIE_FILE, "-u", m_title, "-s", size});
    QApplication::restoreOverrideCursor();
    if (!run.started || run.exit_code != 0) {
        showKeptMovie();
        showMessage(render_failure_text(run.started, run.first_line, QDir::currentPath()));
        return;
    }
    m_preview->openMovie(QString::fromLatin1(MOVIE_FILE));
    showKeptMovie();
}

// The open movie's whole title as a still, or nothing; Play and Save act on it.
void TitleDialog::showKeptMovie()
{
    if (m_preview->isOpen()) {
        m_preview->showFrame(whole_title_frame(m_preview->frameCount()));
        placePreview();
        m_preview->show();
    } else {
        m_preview->hide();
    }
    m_play->setEnabled(m_preview->isOpen());
    m_save->setEnabled(m_preview->isOpen());
}

// Centred inside the area's border, scaled down to fit but never up.
void TitleDialog::placePreview()
{
    const QRect inside = m_area->contentsRect();
    const QSize movie = m_preview->movieSize();
    QSize shown = movie;
    if (movie.width() > inside.width() || movie.height() > inside.height())
        shown = movie.scaled(inside.size(), Qt::KeepAspectRatio);
    m_preview->setGeometry(inside.x() + (inside.width() - shown.width()) / 2,
                           inside.y() + (inside.height() - shown.height()) / 2, shown.width(), shown.height());
    m_preview->update();
}

void TitleDialog::play() { m_preview->play(); }

void configure_save_dialog(QFileDialog& dialog)
{
    dialog.setWindowTitle(ui(texts::SAVE_DIALOG_CAPTION));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);  // Qt asks before overwriting
    dialog.setDefaultSuffix(ui(texts::SAVE_SUFFIX));
    dialog.setNameFilters({ui(texts::FILTER_AVI), ui(texts::FILTER_ALL)});
    dialog.setDirectory(QDir::currentPath());
    dialog.selectFile(ui(texts::SAVE_NAME));
}

SaveDialog::SaveDialog(QWidget* parent) : QFileDialog(parent) { configure_save_dialog(*this); }

void SaveDialog::accept()
{
    // Qt's own dialog would take a name in a missing folder, and the copy
    // would fail only after it closed.
    const QString chosen = selectedFiles().value(0);
    const QFileInfo info(chosen);
    if (!chosen.isEmpty() && !info.isDir() && !info.absoluteDir().exists()) {
        QMessageBox box(QMessageBox::NoIcon, ui(texts::APP_NAME),
                        ui(texts::NO_FOLDER) + QLatin1Char('\n') + QDir::toNativeSeparators(info.absolutePath()),
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }
    QFileDialog::accept();
}

void TitleDialog::save()
{
    // The movie and the font are found relative to the working folder: keep it.
    const QString working = QDir::currentPath();
    SaveDialog dialog(this);
    const bool confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    QDir::setCurrent(working);
    if (!confirmed)
        return;
    const QString target = dialog.selectedFiles().constFirst();
    QString error;
    if (!m_preview->saveCopy(target, &error))
        showMessage(ui(texts::SAVE_FAILED) + QLatin1Char('\n') + QDir::toNativeSeparators(target) + QLatin1Char('\n') + error);
}

namespace {

// The clips the renderer cannot have read: missing, no plain file, or no
// RIFF WAVE file.
QStringList clips_lacking(const QString& folder)
{
    QStringList lacking;
    for (const char* clip : {SHORT_CLIP, LONG_CLIP}) {
        QFile file(QDir(folder).filePath(QLatin1String(clip)));
        const QByteArray head = QFileInfo(file).isFile() && file.open(QIODevice::ReadOnly) ? file.read(12) : QByteArray();
        if (!head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
            lacking << QLatin1String(clip);
    }
    return lacking.isEmpty() ? QStringList{QLatin1String(SHORT_CLIP), QLatin1String(LONG_CLIP)} : lacking;
}

}  // namespace

QString render_failure_text(bool started, const std::string& first_line, const QString& folder)
{
    if (!started)
        return ui(texts::RENDER_NOT_STARTED);
    const QString where = QDir::toNativeSeparators(folder);
    QString text;
    if (first_line == "Error:FontFile or Fontlibrary not found")
        text = ui(texts::RENDER_FONT).arg(where);
    else if (first_line == "Error:Mojisu is not correct")
        text = ui(texts::RENDER_TITLE);
    else if (first_line == "Error:wave file cannot open")
        text = ui(texts::RENDER_CLIPS).arg(where, clips_lacking(folder).join(ui(texts::AND)));
    else if (first_line == "Error:frame size is not correct")
        text = ui(texts::RENDER_SIZE);
    else if (first_line == "Error:output file cannot open")
        text = ui(texts::RENDER_OPEN).arg(where);
    else if (first_line == "Error:output file cannot write")
        text = ui(texts::RENDER_WRITE);
    else
        text = ui(texts::RENDER_OTHER);
    if (!first_line.empty())
        text += QStringLiteral("\n\n") + ui(texts::DETAIL).arg(QString::fromLocal8Bit(first_line.c_str()));
    return text;
}

void TitleDialog::requestClose() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

void TitleDialog::showMessage(const QString& message)
{
    QMessageBox box(QMessageBox::NoIcon, ui(texts::APP_NAME), message, QMessageBox::Ok, this);
    box.exec();
}
