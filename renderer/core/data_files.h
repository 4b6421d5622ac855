// Where the renderer's data files come from: the working folder first, as
// always; a file missing there comes from the installation instead.
#pragma once

#include <string>

struct FontFile {
    std::string path;
    int face_index = 0;
};

// "msmincho.ttc" at face 0 when the working folder has that name; else
// fontconfig's best Japanese font; else "msmincho.ttc", which then fails to open.
FontFile find_font_file();

// The clip of that name in the working folder when it has one; else the
// installed clip (PREFIX/share/kavro/ beside PREFIX/bin/, or the program's
// own folder as in the build tree); else the bare name, which then fails to open.
std::string find_clip_file(const char* name);
