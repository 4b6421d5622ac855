// The one window: the title and frame size, Make, a preview of the movie,
// Play, Save and Close.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QRect>
#include <string>

class QLineEdit;
class QPushButton;
class QFrame;
class MoviePreview;

class TitleDialog : public QDialog {
    Q_OBJECT
public:
    explicit TitleDialog(QWidget* parent = nullptr);

    // Where the renderer is looked for first and the clips are copied from:
    // the program's own folder unless a caller says otherwise.
    void setProgramFolder(const QString& folder);

    int frameWidth() const { return m_width; }
    int frameHeight() const { return m_height; }
    // A rectangle in dialog units, in pixels of this dialog's font.
    QRect mapDialogRect(const QRect& units) const;

    // What provision found lacking at start, told once the window shows;
    // empty when nothing is.
    const QString& startupMessage() const { return m_startup_message; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void widthEdited(const QString& text);
    void heightEdited(const QString& text);
    void make();
    void play();
    void save();
    void requestClose();
    void showMessage(const QString& text);
    void showKeptMovie();
    void placePreview();

    int m_width = 640;
    int m_height = 480;
    std::string m_title;  // UTF-8, as the renderer is given it
    QString m_startup_message;
    bool m_shown = false;
    QString m_program_folder;
    int m_base_x = 0;     // dialog base units of the font
    int m_base_y = 0;

    QLineEdit* m_title_field;
    QPushButton* m_make;
    QLineEdit* m_width_field;
    QLineEdit* m_height_field;
    QFrame* m_area;
    QPushButton* m_play;
    QPushButton* m_close;
    QPushButton* m_save;
    MoviePreview* m_preview;
};

// The save dialog as Save shows it: proposed name, suffix and filters.
void configure_save_dialog(QFileDialog& dialog);

// Save's dialog: the desktop's own where there is one. A name in a folder
// that does not exist is refused before the dialog closes.
class SaveDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit SaveDialog(QWidget* parent);
    void accept() override;
};

// What the user is told when the renderer did not make the movie: what is
// wrong and what to do, then the renderer's own line as the detail. folder
// is the working folder, whose clips are looked at to name the one lacking.
QString render_failure_text(bool started, const std::string& first_line, const QString& folder);
