// What the renderer will find: the working folder's own files, and the
// fonts installed; and the file copies the front-end makes.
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

// Whether some installed font has kana and kanji, so that Japanese texts
// can be read.
bool can_draw_japanese();

// Whether name exists in folder as something other than a plain file (or a
// link to one): a pipe, a device, a folder. Never opens it.
bool is_no_plain_file(const QString& path);

// Copies from to to, replacing to only once the whole copy is written (a
// new file renamed over it: what was there is never cut short in place; a
// link is followed, the file it names replaced). False (to untouched) when
// anything failed; error then says why, in the user's language.
bool copy_file_replacing(const QString& from, const QString& to, QString* error = nullptr);
// The same from an open file, read from its start; its offset is unchanged.
bool copy_open_file_replacing(int fd, const QString& to, QString* error = nullptr);

// Why writing failed, for the user: errno as a sentence.
QString write_failure_reason(int error_number);

struct Provision {
    bool folder_writable = true;
    bool font_found = true;  // in the working folder, or installed
    QStringList not_files;   // working files that are no plain files
};

// Looks at the working folder and the installed fonts; copies nothing, since
// the renderer finds the installed font and clips itself.
Provision check_working_files();
