#include "movie_drag.h"

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QSize>
#include <QUrl>
#include <QWidget>

namespace {

// The picture under the pointer while dragging: the frame shown, small.
constexpr QSize DRAG_PICTURE(128, 128);

}  // namespace

QMimeData* movie_mime_data(const QString& path)
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile())
        return nullptr;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(file.absoluteFilePath())});
    return data;
}

MovieDrag::MovieDrag(QWidget* view) : QObject(view), m_view(view) { view->installEventFilter(this); }

void MovieDrag::setFile(const QString& path)
{
    m_file = path;
    m_pressed = false;
    if (path.isEmpty())
        m_view->unsetCursor();
    else
        m_view->setCursor(Qt::OpenHandCursor);
}

bool MovieDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view || m_file.isEmpty())
        return QObject::eventFilter(watched, event);
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return QObject::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress) {
        m_pressed = mouse->button() == Qt::LeftButton;
        m_pressed_at = mouse->position().toPoint();
    } else if (type == QEvent::MouseButtonRelease) {
        m_pressed = false;
    } else if (m_pressed && (mouse->buttons() & Qt::LeftButton) &&
               (mouse->position().toPoint() - m_pressed_at).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressed = false;
        // Looked at now: a file removed or renamed since Save is not handed out.
        if (QMimeData* data = movie_mime_data(m_file))
            drag(data);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void MovieDrag::drag(QMimeData* data)
{
    auto* drag = new QDrag(m_view);
    drag->setMimeData(data);
    drag->setPixmap(m_view->grab().scaled(DRAG_PICTURE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Not deleted here: the receiver asks for the data after the drop, and
    // the platform lets the drag go once it has (else the view, its parent).
    drag->exec(Qt::CopyAction);
}
