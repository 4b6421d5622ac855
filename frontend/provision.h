// The files the renderer reads from the working folder, put there when
// missing; and the one file copy the front-end makes.
#pragma once

#include <QString>

constexpr char FONT_FILE[] = "msmincho.ttc";
constexpr char SHORT_CLIP[] = "kavro5.wav";
constexpr char LONG_CLIP[] = "kavro6.wav";
constexpr char MOVIE_FILE[] = "temp.avi";

// fontconfig's best Japanese Mincho font whose face 0 it is; empty when none.
QString find_mincho_font();

// The family fontconfig offers for "MS UI Gothic" in Japanese.
QString find_ui_font_family();

// Copies from to to, replacing to only once the whole copy is written.
// False (to untouched) when anything failed; error then says why.
bool copy_file_replacing(const QString& from, const QString& to, QString* error = nullptr);

// When the font cannot be opened in the working folder, copies the Mincho
// font there; when a clip is missing there, copies it from program_folder.
// Failures are silent: the renderer then reports what it lacks.
void provide_working_files(const QString& program_folder);
