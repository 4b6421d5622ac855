/*
 * Picks, enters and later cleans up the process's current directory. The removal functions act
 * only while current and own resolve to the same folder, and the movie has to go before the
 * folder, since rmdir refuses one that still holds a file.
 */
#include "working_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "contract.h"

bool folder_writable(const QString& folder)
{
    // The X's become a unique name, and the probe file is deleted when the object goes out of
    // scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".kavromail-XXXXXX")));
    return probe.open();
}

QString own_working_folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath(QStringLiteral("kavro"));
}

QString choose_working_folder(const QString& current, const QString& home, const QString& own)
{
    // Empty when the path no longer exists, which sends the choice to own.
    const QString here = QFileInfo(current).canonicalFilePath();
    if (here.isEmpty() || here == QFileInfo(home).canonicalFilePath() || here == QDir::rootPath() || !folder_writable(here))
        return own;
    return current;
}

bool enter_working_folder()
{
    const QString own = own_working_folder();
    const QString folder = choose_working_folder(QDir::currentPath(), QDir::homePath(), own);
    if (folder == own && !QDir().mkpath(own))
        return false;
    return QDir::setCurrent(folder);
}

namespace {

bool working_in(const QString& current, const QString& own)
{
    const QString here = QFileInfo(current).canonicalFilePath();
    // Without the empty test, two missing folders would compare as equal.
    return !here.isEmpty() && here == QFileInfo(own).canonicalFilePath();
}

}  // namespace

bool remove_own_movie(const QString& current, const QString& own)
{
    if (!working_in(current, own))
        return false;
    // The name only: a link there goes, not what it points to.
    return QFile::remove(QDir(current).filePath(QLatin1String(MOVIE_FILE_NAME)));
}

bool remove_own_folder(const QString& current, const QString& own, bool others_open)
{
    // rmdir takes only an empty folder, and no link: nothing else can go.
    return !others_open && working_in(current, own) && rmdir(QFile::encodeName(own).constData()) == 0;
}

bool reenter_working_folder()
{
    struct stat here {};
    // A deleted current directory can still be examined through ".", but its link count is then 0,
    // so success of stat alone is not enough.
    if (stat(".", &here) == 0 && here.st_nlink > 0)
        return true;
    return enter_working_folder();
}
