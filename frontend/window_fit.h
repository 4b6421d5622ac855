// Where the window goes and how large it is: fitted to the screen's free
// area (panels excluded), never with its title bar out of reach.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

// The window's inside (without the frame) for a screen whose free area is
// available, all in the same logical pixels. frame: what the window manager
// adds around the inside. wanted: the size the window would like; minimum:
// the smallest that shows every control. remembered: where the inside was
// last time, if known; kept when its frame still meets the free area, moved
// in just far enough, else the window is centred. The size never exceeds
// the free area unless the minimum does; then the top left corner wins, so
// the title bar can still be grabbed.
QRect fit_window(const QRect& available, const QMargins& frame, const QSize& wanted, const QSize& minimum,
                 const std::optional<QPoint>& remembered = std::nullopt);
