/*
 * Fills one Provision from the current directory: whether the folder is writable, which font or
 * clip names are not plain files, and whether a font turns up.
 */
#include "provision.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "inputs.h"
#include "working_folder.h"

bool is_no_plain_file(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (lstat(name.constData(), &st) != 0)
        return false;
    // lstat has already found the name, so a failing stat here means a link that cannot be
    // followed, which counts as no plain file too.
    return stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode);
}

Provision check_working_files()
{
    Provision result;
    result.folder_writable = folder_writable(QDir::currentPath());
    const auto note_if_no_plain_file = [&result](const char* name) {
        if (is_no_plain_file(QString::fromLatin1(name)))
            result.not_files << QDir::current().absoluteFilePath(QString::fromLatin1(name));
    };
    note_if_no_plain_file(FONT_FILE_NAME);
    for (const ClipInput& clip : CLIP_INPUTS)
        note_if_no_plain_file(clip.name);
    result.font_found = QFileInfo(QString::fromLatin1(FONT_FILE_NAME)).isFile() || check_font().problem != InputProblem::missing;
    return result;
}
