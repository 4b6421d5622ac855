#include "window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cmath>

#include "window_fit.h"

const char* const WindowPlacement::KEY_SIZE = "window/size";
const char* const WindowPlacement::KEY_POSITION = "window/position";

namespace {

// A title bar and borders as window managers commonly draw them, in device
// pixels; only used until the real frame is known.
const QMargins USUAL_FRAME(4, 30, 4, 4);

// Compositors place windows themselves and tell clients nothing of where.
bool positions_known() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

WindowPlacement::WindowPlacement(QWidget* window, std::function<QSize(qreal)> wanted)
    : QObject(window), m_window(window), m_wanted(std::move(wanted))
{
    const QSettings settings;
    m_size = settings.value(QLatin1String(KEY_SIZE)).toSize();
    const QVariant position = settings.value(QLatin1String(KEY_POSITION));
    if (position.isValid() && positions_known())
        m_position = position.toPoint();
    window->installEventFilter(this);
}

QScreen* WindowPlacement::screen() const
{
    if (m_position)
        if (QScreen* there = QGuiApplication::screenAt(*m_position))
            return there;
    return m_window->screen();
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        // Shown: not yet mapped, so the first size and place are the ones the window manager sees.
        if (event->type() == QEvent::Show && !m_placed) {
            m_placed = true;
            QMargins frame;
            if (QWindow* handle = m_window->windowHandle()) {
                frame = handle->frameMargins();
                handle->installEventFilter(this);
            }
            if (frame.isNull()) {
                const qreal ratio = screen()->devicePixelRatio();
                frame = QMargins(std::ceil(USUAL_FRAME.left() / ratio), std::ceil(USUAL_FRAME.top() / ratio),
                                 std::ceil(USUAL_FRAME.right() / ratio), std::ceil(USUAL_FRAME.bottom() / ratio));
            }
            m_estimate = frame;
            place(frame);
        } else if (event->type() == QEvent::Move && m_placed && !m_corrected) {
            frameKnown();  // reframed by the window manager after the first expose
        } else if (event->type() == QEvent::Close) {
            remember();
            m_open.clear();
        }
        if (event->type() == QEvent::Move && m_placed && m_window->isVisible())
            m_open.setPosition(m_window->geometry().topLeft());
    } else if (event->type() == QEvent::Expose && !m_corrected) {
        frameKnown();
    }
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::place(const QMargins& frame)
{
    QScreen* on = screen();
    // At a fractional scale the frame's logical size is rounded: a pixel
    // more on each side keeps the frame's last device pixels on screen.
    const qreal ratio = on->devicePixelRatio();
    const QMargins margin = ratio == std::floor(ratio) ? frame : frame + QMargins(1, 1, 1, 1);
    const QSize wanted = m_size.isValid() ? m_size : m_wanted(on->devicePixelRatio());
    QRect inside = fit_window(on->availableGeometry(), margin, wanted, m_window->minimumSize(), m_position);
    // A title bar's height down and to the right of a window already there.
    if (positions_known())
        inside = cascade(inside, m_open.others(), std::max(frame.top(), 16), on->availableGeometry() - margin);
    m_window->setGeometry(inside);
    m_open.setPosition(inside.topLeft());
}

// Mapped: the frame the window manager drew is known now. Placed again
// only when the guess was wrong, so a window that fits does not jump.
void WindowPlacement::frameKnown()
{
    if (m_corrected)
        return;
    const QRect outside = m_window->frameGeometry();
    const QRect inside = m_window->geometry();
    const QMargins frame(inside.left() - outside.left(), inside.top() - outside.top(), outside.right() - inside.right(),
                         outside.bottom() - inside.bottom());
    if (outside.isEmpty() || !outside.contains(inside) || frame.isNull()) {
        // Not framed yet, or half way. The frame may come without a move of
        // the inside, so it is looked for again a few times.
        if (m_retries++ < 8)
            QTimer::singleShot(250, this, &WindowPlacement::frameKnown);
        return;
    }
    m_corrected = true;
    if (frame != m_estimate && positions_known() && !m_window->isMaximized() && !m_window->isFullScreen())
        place(frame);
}

void WindowPlacement::remember()
{
    QSettings settings;
    const QRect inside = m_window->isMaximized() || m_window->isFullScreen() ? m_window->normalGeometry() : m_window->geometry();
    settings.setValue(QLatin1String(KEY_SIZE), inside.size());
    if (positions_known())
        settings.setValue(QLatin1String(KEY_POSITION), inside.topLeft());
}
