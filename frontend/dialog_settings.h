// What the dialog remembers between starts: the title, the movie's size
// and looks, and where the last movie was saved. (The window's place is
// WindowPlacement's.)
#pragma once

#include <QString>

#include "title_looks.h"

struct DialogSettings {
    QString title;
    int frame_width = 0;  // the height follows; 0: none remembered (or out of range)
    TitleLooks looks;     // a value no longer readable as its kind is the default
    QString save_folder;  // empty: none yet
    QString save_format;  // the output format's name last saved as; empty: none yet

    // What was used last time; a first start offers the usual title.
    static DialogSettings load();
    // The title, size and looks; a size out of range is not remembered.
    static void saveMovie(const QString& title, int width, int height, const TitleLooks& looks);
    // Where a movie was saved, and as what.
    static void saveSaved(const QString& folder, const QString& format);

    // Where Save's dialog starts: the last folder while it exists, else the
    // user's videos, else home.
    QString folderToOffer() const;
};
