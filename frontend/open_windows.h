// The windows of kavromail open on this desktop, across processes: each
// keeps a small file in the user's runtime folder with where it is, locked
// while it lives, so that a new window can step aside from the others
// instead of lying on top of one.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include "fd.h"

class OpenWindow {
public:
    OpenWindow();
    ~OpenWindow();
    OpenWindow(const OpenWindow&) = delete;
    OpenWindow& operator=(const OpenWindow&) = delete;

    // Where this window's inside now begins.
    void setPosition(QPoint position);
    // Closed: no longer in the way of others.
    void clear();
    // Where the others (not this one) begin; a window whose process has
    // ended is forgotten.
    QList<QPoint> others() const;

private:
    QString m_path;
    Fd m_file;
};

// Whether a window of another process is open (one that has not shown
// itself yet does not count).
bool windows_open_elsewhere();

// Where a window placed at wanted goes when others are open: stepped down
// and to the right by step while another window begins there, within
// available (back to its top left corner when a step would leave it).
QRect cascade(QRect wanted, const QList<QPoint>& others, int step, const QRect& available);
