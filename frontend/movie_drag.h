// The saved movie dragged out of the preview, into a file manager or an
// editor, as its file's address. Only a file the user saved is handed out:
// the movie the dialog made goes at Close (from its own folder) or at the
// next Make, and a receiver would be left with a name that vanished or
// changed under it.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

class QMimeData;
class QWidget;

// What a drag of the file at path hands out: its address (text/uri-list);
// nullptr when no file is there.
QMimeData* movie_mime_data(const QString& path);

// Watches a view: a press with the left button, moved the desktop's drag
// distance, drags the file set last.
class MovieDrag : public QObject {
    Q_OBJECT
public:
    explicit MovieDrag(QWidget* view);  // a child of view

    // The saved movie of what the view shows; empty when nothing shown was saved.
    void setFile(const QString& path);
    QString file() const { return m_file; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Runs the drag; its own loop until the drop.
    virtual void drag(QMimeData* data);

private:
    QWidget* m_view;
    QString m_file;
    QPoint m_pressed_at;
    bool m_pressed = false;
};
