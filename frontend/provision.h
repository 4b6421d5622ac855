// The files the renderer reads from the working folder, put there when
// missing; and the file copies the front-end makes.
#pragma once

#include <QString>
#include <QStringList>

constexpr char FONT_FILE[] = "msmincho.ttc";
constexpr char SHORT_CLIP[] = "kavro5.wav";
constexpr char LONG_CLIP[] = "kavro6.wav";
constexpr char MOVIE_FILE[] = "temp.avi";

// fontconfig's best Japanese font whose face 0 it is (a Japanese serif where
// one is installed); empty when none.
QString find_japanese_font();

// The family fontconfig offers for "MS UI Gothic" in Japanese.
QString find_ui_font_family();

// Copies from to to, replacing to only once the whole copy is written (a
// new file renamed over it: what was there is never cut short in place).
// False (to untouched) when anything failed; error then says why.
bool copy_file_replacing(const QString& from, const QString& to, QString* error = nullptr);
// The same from an open file, read from its start; its offset is unchanged.
bool copy_open_file_replacing(int fd, const QString& to, QString* error = nullptr);

// The folders where the clips are looked for: the program's own (as in the
// build tree), then ../share/kavro beside it (as installed).
QStringList clip_folders(const QString& program_folder);

struct Provision {
    bool folder_writable = true;
    bool font_found = true;  // there already, or copied
    QStringList clips_missing;
};

// When the font cannot be opened in the working folder, copies fontconfig's
// Japanese font there; when a clip is missing there, copies it from the
// first of clip_folders that has it. Tells what is still lacking.
Provision provide_working_files(const QString& program_folder);
