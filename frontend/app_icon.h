// The program's icon: the desktop theme's, as installed with the program,
// else the same images built into the program.
#pragma once

#include <QIcon>

// The name the desktop entry and the theme know the program and its icon by.
inline constexpr char APP_ID[] = "example.kavro.kavromail";

QIcon app_icon();
