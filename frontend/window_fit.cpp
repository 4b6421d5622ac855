/*
 * Turns a wanted inner size into a window's inner rectangle: the size first, then a corner for the
 * framed window, centred or remembered, then a shift back into the available area.
 */
#include "window_fit.h"

#include <algorithm>

namespace {

// start, moved right just far enough for length to end by limit_end, but
// never left of limit_start.
int clamp_span(int start, int length, int limit_start, int limit_end)
{
    return std::max(limit_start, std::min(start, limit_end - length));
}

}  // namespace

QRect fit_window(const QRect& available, const QMargins& frame, const QSize& wanted, const QSize& minimum,
                 const std::optional<QPoint>& remembered)
{
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(0, 0));
    // The minimum is applied last, so it wins even when the room is smaller.
    const QSize inside = wanted.boundedTo(room).expandedTo(minimum);
    const QSize outside = inside.grownBy(frame);
    const int right = available.x() + available.width();
    const int bottom = available.y() + available.height();

    QPoint corner(available.x() + (available.width() - outside.width()) / 2,
                  available.y() + (available.height() - outside.height()) / 2);
    if (remembered) {
        const QRect was(*remembered - QPoint(frame.left(), frame.top()), outside);
        if (was.intersects(available))
            corner = was.topLeft();
    }
    // With 0 to 1920 available, a framed width of 816 and a remembered corner at 1492, x becomes
    // 1920 - 816 = 1104. A window too large keeps its left and top edges in view.
    corner.setX(clamp_span(corner.x(), outside.width(), available.x(), right));
    corner.setY(clamp_span(corner.y(), outside.height(), available.y(), bottom));
    return QRect(corner + QPoint(frame.left(), frame.top()), inside);
}
