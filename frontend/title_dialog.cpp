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
constexpr int MAX_TITLE_BYTES = 60;

QString ui(const char* utf8) { return QString::fromUtf8(utf8); }

// Pasted or typed text beyond 60 CP932 bytes is cut, as an edit control's limit does.
class TitleLimit : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override
    {
        const QString cut = cut_to_cp932_bytes(input, MAX_TITLE_BYTES);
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
    const auto label = [&](const char* caption, const char* name, int x, int y) {
        auto* l = new QLabel(ui(caption), this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        place(l, name, x, y, 25, 15);
    };
    const auto button = [&](const char* caption, const char* name, int x, int y, int cx) {
        auto* b = new QPushButton(ui(caption), this);
        b->setAutoDefault(false);  // Enter presses nothing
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
    label(texts::LABEL_TITLE, "title_label", 63, 360);
    label(texts::LABEL_WIDTH, "width_label", 63, 384);
    label(texts::LABEL_HEIGHT, "height_label", 148, 384);
    m_area = new QFrame(this);
    m_area->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_area->setAutoFillBackground(true);
    QPalette black = m_area->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_area->setPalette(black);
    place(m_area, "preview_area", 5, 5, 390, 345);
    m_play = button(texts::PLAY, "play", 258, 360, 35);
    m_close = button(texts::CLOSE, "close", 283, 384, 35);
    auto* width_spin = new UpDown(m_width_field, MIN_WIDTH, MAX_WIDTH, mapDialogRect(QRect(0, 0, 10, 15)).width(), this);
    width_spin->setObjectName(QStringLiteral("width_spin"));
    auto* height_spin = new UpDown(m_height_field, MIN_HEIGHT, MAX_HEIGHT, mapDialogRect(QRect(0, 0, 9, 15)).width(), this);
    height_spin->setObjectName(QStringLiteral("height_spin"));
    m_save = button(texts::SAVE, "save", 298, 360, 35);
    setTabOrder(m_title_field, m_make);
    setTabOrder(m_make, m_width_field);
    setTabOrder(m_width_field, m_height_field);
    setTabOrder(m_height_field, m_play);
    setTabOrder(m_play, m_close);
    setTabOrder(m_close, m_save);

    m_title_field->setValidator(new TitleLimit(m_title_field));
    m_title_field->setText(ui(texts::INITIAL_TITLE));
    to_cp932(m_title_field->text(), m_title);

    m_preview = new MoviePreview(m_area);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->hide();
    m_play->setEnabled(false);
    m_save->setEnabled(false);
    provide_working_files(m_program_folder);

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
    // Enter and Esc do nothing: only Close and the window's close command end the dialog.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TitleDialog::widthEdited(const QString& text)
{
    m_width = read_field_int(text);
    m_height = height_for_width(m_width);
}

void TitleDialog::heightEdited(const QString& text)
{
    m_height = read_field_int(text);
    m_width = width_for_height(m_height);
}

void TitleDialog::make()
{
    if (m_width < MIN_WIDTH || m_width > MAX_WIDTH || m_height < MIN_HEIGHT || m_height > MAX_HEIGHT) {
        showMessage(ui(texts::BAD_RANGE));
        return;
    }
    // A character CP932 cannot hold could never reach the renderer.
    std::string title;
    if (!to_cp932(m_title_field->text(), title) || title.empty() || title.size() > MAX_TITLE_BYTES) {
        showMessage(ui(texts::BAD_TITLE));
        return;
    }
    m_title = title;

    m_preview->closeMovie();  // so that the renderer may overwrite the movie
    m_preview->hide();
    const std::string size = std::to_string(m_width) + "x" + std::to_string(m_height);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const RendererRun run =
        run_renderer_program(QFile::encodeName(m_program_folder).toStdString(), {"-o", MOVIE_FILE, "-m", m_title, "-s", size});
    QApplication::restoreOverrideCursor();
    if (!run.started) {
        showMessage(ui(texts::ERROR));
        return;
    }
    // A failed run leaves an earlier movie, or none: showing it as new would mislead.
    if (run.exit_code != 0) {
        showMessage(run.first_line.empty() ? ui(texts::ERROR) : QString::fromLocal8Bit(run.first_line.c_str()));
        return;
    }

    if (m_preview->openMovie(QString::fromLatin1(MOVIE_FILE))) {
        const QSize movie = m_preview->movieSize();
        m_preview->setGeometry((m_area->width() - movie.width()) / 2, (m_area->height() - movie.height()) / 2,
                               movie.width(), movie.height());
        m_preview->show();
        m_preview->update();
    }
    m_play->setEnabled(true);
    m_save->setEnabled(true);
}

void TitleDialog::play() { m_preview->play(); }

void configure_save_dialog(QFileDialog& dialog)
{
    dialog.setWindowTitle(ui(texts::SAVE_DIALOG_CAPTION));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);  // in an existing folder; Qt asks before overwriting
    dialog.setDefaultSuffix(ui(texts::SAVE_SUFFIX));
    dialog.setNameFilters({ui(texts::FILTER_AVI), ui(texts::FILTER_ALL)});
    dialog.setDirectory(QDir::currentPath());
    dialog.selectFile(ui(texts::SAVE_NAME));
}

void TitleDialog::save()
{
    // The movie and the font are found relative to the working folder: keep it.
    const QString working = QDir::currentPath();
    QFileDialog dialog(this);
    configure_save_dialog(dialog);
    const bool confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    QDir::setCurrent(working);
    if (!confirmed)
        return;
    const QString target = dialog.selectedFiles().constFirst();
    QString error;
    if (!copy_file_replacing(QString::fromLatin1(MOVIE_FILE), target, &error))
        showMessage(ui(texts::SAVE_FAILED) + QLatin1Char('\n') + QDir::toNativeSeparators(target) + QLatin1Char('\n') + error);
}

void TitleDialog::requestClose() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

void TitleDialog::showMessage(const QString& message)
{
    QMessageBox box(QMessageBox::NoIcon, ui(texts::APP_NAME), message, QMessageBox::Ok, this);
    box.exec();
}
