// The About box: the program's version and licence, and the notices of the
// libraries it is built on. Reached with F1 or from the window's context
// menu, so the dialog's buttons and tab order stay as they are.
#pragma once

#include <QString>

class QWidget;

// The box's caption and its text (rich text).
QString about_caption();
QString about_text();

// Adds the About action to window: its shortcut and its context menu.
void add_about_action(QWidget* window);

// Shows the box over parent, modally.
void show_about_box(QWidget* parent);
