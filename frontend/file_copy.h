// Copies the dialog makes: a file written whole beside its target (through
// QSaveFile), then renamed over it.
#pragma once

#include <QString>
#include <atomic>
#include <memory>

class QSaveFile;

// Copies from to to, replacing to only once the whole copy is written (a
// new file renamed over it: what was there is never cut short in place; a
// link is followed, the file it names replaced). False (to untouched) when
// anything failed; error then says why, in the user's language.
bool copy_file_replacing(const QString& from, const QString& to, QString* error = nullptr);
// The same from an open file, read from its start; its offset is unchanged.
// A cancel set meanwhile ends it as a failure with no error text.
bool copy_open_file_replacing(int fd, const QString& to, QString* error = nullptr,
                              const std::atomic<bool>* cancel = nullptr);

// The file that will replace to, open for writing unbuffered: beside the file
// a link names, with the mode of the file it replaces. Null when it cannot be
// made (error says why); dropped without commit_replacement, it leaves
// nothing behind.
std::unique_ptr<QSaveFile> open_replacement(const QString& to, QString* error);
// Syncs out and renames it over its target. False (the target untouched,
// nothing left behind) when that failed; error then says why.
bool commit_replacement(QSaveFile& out, QString* error);

// Why writing failed, for the user: errno as a sentence.
QString write_failure_reason(int error_number);
