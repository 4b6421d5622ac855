// Copies the dialog makes: a file written whole beside its target (through
// QSaveFile), then renamed over it.
#pragma once

#include <QString>

// Copies from to to, replacing to only once the whole copy is written (a
// new file renamed over it: what was there is never cut short in place; a
// link is followed, the file it names replaced). False (to untouched) when
// anything failed; error then says why, in the user's language.
bool copy_file_replacing(const QString& from, const QString& to, QString* error = nullptr);
// The same from an open file, read from its start; its offset is unchanged.
bool copy_open_file_replacing(int fd, const QString& to, QString* error = nullptr);

// Why writing failed, for the user: errno as a sentence.
QString write_failure_reason(int error_number);
