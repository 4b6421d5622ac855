// The window's size and place: remembered between starts, fitted to the
// screen as it first shows, and corrected once the window manager has
// framed it (under X11 the frame is known only then). A window opened where
// another already is steps aside from it, as windows cascade.
#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <functional>
#include <optional>

#include "open_windows.h"

class QScreen;
class QWidget;

class WindowPlacement : public QObject {
    Q_OBJECT
public:
    // wanted gives the size the window would like on a screen of that
    // device pixel ratio when none is remembered. Owned by window.
    WindowPlacement(QWidget* window, std::function<QSize(qreal)> wanted);

    // The settings' keys: the inside's size and its top left corner.
    static const char* const KEY_SIZE;
    static const char* const KEY_POSITION;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(const QMargins& frame);
    void frameKnown();
    void remember();
    QScreen* screen() const;

    QWidget* m_window;
    std::function<QSize(qreal)> m_wanted;
    QSize m_size;                      // remembered, or none
    std::optional<QPoint> m_position;  // remembered
    QMargins m_estimate;               // the frame assumed before it was known
    bool m_placed = false;
    bool m_corrected = false;
    int m_retries = 0;  // looks for a frame not yet known
    OpenWindow m_open;  // where this window is, for the next to step aside
};
