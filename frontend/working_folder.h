// The folder the dialog works in: the one it was started in when that is a
// folder of the user's choosing, else a folder of its own under the user's
// cache folder (started from a desktop menu, the folder is the home folder,
// or one nobody may write to).
#pragma once

#include <QString>

// Whether a file can be made in folder: only a real file tells, as root may
// write where the mode says no.
bool folder_writable(const QString& folder);

// The per-user folder: $XDG_CACHE_HOME/kavro (~/.cache/kavro).
QString own_working_folder();

// Where to work when started in current: current, unless it is the home
// folder, the root folder or not writable; then own (which the caller
// creates). Paths are compared as the file system resolves them.
QString choose_working_folder(const QString& current, const QString& home, const QString& own);

// Chooses the folder for the current one, creates it when it is our own and
// makes it the current folder. False when that failed (the current folder is
// then unchanged).
bool enter_working_folder();

// At Close: the movie made in our own folder goes with the window, as
// nobody chose to keep it there; a folder the user chose keeps it. current
// is the working folder, own our own folder; true when one was removed.
bool remove_own_movie(const QString& current, const QString& own);

// Then our own folder goes too, when the window worked there, nothing is
// left in it and no window elsewhere may still work there (others_open):
// true when it went. A link in its place stays, as does what it points to.
bool remove_own_folder(const QString& current, const QString& own, bool others_open);

// Before a Make: our own folder, gone with another window while this one
// had made nothing in it yet, is made and entered again. False when it
// could not be.
bool reenter_working_folder();
