// The one window: the title and frame size, Make, a preview of the movie,
// Play, Save and Close.
#pragma once

#include <QDialog>
#include <QRect>
#include <string>

class QFileDialog;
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

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void widthEdited(const QString& text);
    void heightEdited(const QString& text);
    void make();
    void play();
    void save();
    void requestClose();
    void showMessage(const QString& text);

    int m_width = 640;
    int m_height = 480;
    std::string m_title;  // CP932, as the renderer is given it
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
