// The Help button's menu: a short help with the keys (F1) and the About box
// (the program's version and licence, and the notices of the libraries it
// is built on).
#pragma once

#include <QString>

class QMenu;
class QWidget;

// The box's caption and its text (rich text).
QString about_caption();
QString about_text();

// The short help's text (rich text).
QString help_text();

// The menu of window's Help button; its actions' shortcuts act anywhere in
// window. Owned by window.
QMenu* help_menu(QWidget* window);

// Shows the box over parent, modally.
void show_about_box(QWidget* parent);
void show_help_box(QWidget* parent);
