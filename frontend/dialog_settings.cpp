#include "dialog_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "contract.h"
#include "texts.h"

namespace {

const char KEY_TITLE[] = "movie/title";
const char KEY_FRAME_WIDTH[] = "movie/width";
const char KEY_SAVE_FOLDER[] = "save/folder";
const char KEY_SAVE_FORMAT[] = "save/format";

bool in_range(int width, int height)
{
    return width >= DIALOG_MIN_WIDTH && width <= DIALOG_MAX_WIDTH && height >= DIALOG_MIN_HEIGHT &&
           height <= DIALOG_MAX_HEIGHT;
}

}  // namespace

DialogSettings DialogSettings::load()
{
    const QSettings settings;
    DialogSettings loaded;
    loaded.title = settings.value(QLatin1String(KEY_TITLE), QString::fromUtf8(texts::INITIAL_TITLE)).toString();
    const int width = settings.value(QLatin1String(KEY_FRAME_WIDTH), 0).toInt();
    if (width >= DIALOG_MIN_WIDTH && width <= DIALOG_MAX_WIDTH)
        loaded.frame_width = width;
    loaded.save_folder = settings.value(QLatin1String(KEY_SAVE_FOLDER)).toString();
    loaded.save_format = settings.value(QLatin1String(KEY_SAVE_FORMAT)).toString();
    return loaded;
}

void DialogSettings::saveMovie(const QString& title, int width, int height)
{
    QSettings settings;
    settings.setValue(QLatin1String(KEY_TITLE), title);
    if (in_range(width, height))
        settings.setValue(QLatin1String(KEY_FRAME_WIDTH), width);
}

void DialogSettings::saveSaved(const QString& folder, const QString& format)
{
    QSettings settings;
    settings.setValue(QLatin1String(KEY_SAVE_FOLDER), folder);
    settings.setValue(QLatin1String(KEY_SAVE_FORMAT), format);
}

QString DialogSettings::folderToOffer() const
{
    if (!save_folder.isEmpty() && QFileInfo(save_folder).isDir())
        return save_folder;
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return QFileInfo(videos).isDir() ? videos : QDir::homePath();
}
