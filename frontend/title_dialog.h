// The one window: the title and frame size, Make, a preview of the movie,
// Play, Save and Close, and the movie's looks.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRect>
#include <QSize>
#include <optional>
#include <string>

#include "make_job.h"
#include "save_job.h"
#include "title_looks.h"

class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QFrame;
class MovieDrag;
class MoviePreview;
class ColourButton;
class FontBox;
class UpDown;

class TitleDialog : public QDialog {
    Q_OBJECT
public:
    explicit TitleDialog(QWidget* parent = nullptr);
    ~TitleDialog() override;

    // Where the renderer is looked for first: the program's own folder unless
    // a caller says otherwise.
    void setProgramFolder(const QString& folder);

    int frameWidth() const { return m_width; }
    int frameHeight() const { return m_height; }
    // A rectangle in dialog units, in pixels of this dialog's font.
    QRect mapDialogRect(const QRect& units) const;
    // Whether a movie is being made (Make reads Cancel meanwhile).
    bool isMaking() const { return m_job != nullptr; }
    // Whether the fields no longer match the movie on show.
    bool isOutOfDate() const { return m_out_of_date; }
    // The note over an out-of-date preview; empty when none shows.
    QString outOfDateNote() const;
    // What the looks' controls ask for.
    TitleLooks looks() const;
    // Those of the movie on show.
    const TitleLooks& shownLooks() const { return m_shown_looks; }

    // What the check at start found lacking, told once the window shows;
    // empty when nothing is.
    const QString& startupMessage() const { return m_startup_message; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createControls();
    void createLooksControls();
    void createPreview();
    void restoreSettings();
    void checkWorkingFiles();
    void connectControls();
    QPushButton* button(const char* caption, const char* name);

    void widthEdited(const QString& text);
    void heightEdited(const QString& text);
    void make();
    void play();
    void save();
    // Writes the movie on show to target with a progress window, gone when
    // this returns; none when the program quits meanwhile.
    std::optional<SaveJob::Result> runSave(const QString& target, const OutputFormat& format);
    void saveProgress(int done, int total);
    // The encoder beside the renderer that makes the movies; empty when none.
    QString encoderProgram() const;
    void requestClose();
    void showMessage(const QString& text, QMessageBox::Icon icon);
    void showKeptMovie();
    void placePreview();
    void layoutControls();
    void updateOutOfDate();
    // The note under the preview: what the fields hold that the user should know.
    QStringList noteLines() const;
    void playingChanged(bool playing);

    void makeFinished(const MakeJob::Result& result);
    void endMake(const QString& message, QMessageBox::Icon icon);
    void setBusy(bool busy);
    void endJob();

    int m_width = 640;
    int m_height = 480;
    QString m_startup_message;
    bool m_shown = false;
    QString m_program_folder;
    int m_base_x = 0;  // dialog base units of the font
    int m_base_y = 0;
    QSize m_template_size;

    // The movie on show: what it was made from.
    QString m_shown_title;
    QSize m_shown_size;
    bool m_out_of_date = false;
    TitleLooks m_shown_looks;
    QString m_making_title;  // of the Make in progress
    QSize m_making_size;
    TitleLooks m_making_looks;
    QString m_font_note;  // the font remembered is gone
    QElapsedTimer m_make_clicked;  // since Make started
    bool m_cancelled = false;      // the last Make was cancelled: no movie made

    MakeJob* m_job = nullptr;  // while a movie is made
    QProgressDialog* m_save_progress = nullptr;  // while a movie is saved

    QLineEdit* m_title_field;
    QPushButton* m_make;
    QLineEdit* m_width_field;
    QLineEdit* m_height_field;
    QLabel* m_title_label;
    QLabel* m_width_label;
    QLabel* m_height_label;
    QFrame* m_area;
    QPushButton* m_play;
    QPushButton* m_close;
    UpDown* m_width_spin;
    UpDown* m_height_spin;
    QPushButton* m_save;
    QPushButton* m_help;
    QLabel* m_text_colour_label;
    ColourButton* m_text_colour;
    QLabel* m_background_label;
    ColourButton* m_background;
    QLabel* m_font_label;
    FontBox* m_font;
    MoviePreview* m_preview;
    MovieDrag* m_drag;  // the saved movie out of the preview
    QLabel* m_note;    // over an out-of-date preview
    QWidget* m_busy;   // over the preview while a movie is made
};

// The message captions: the window's title in the user's language.
QString message_caption();
