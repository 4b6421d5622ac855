/*
 * Keeps what the dialog remembers in QSettings, under fixed keys that are the only link between
 * one run and the next. load() reads each entry and lets a missing or unusable one fall back to a
 * default, so it works on a first start too. The two save methods are static and open their own
 * QSettings, each writing just its group of keys, so either can run without the other.
 * folderToOffer() works on the loaded copy and checks the disk when asked.
 */
#include "dialog_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "contract.h"
#include "texts.h"

namespace {

// Renaming a key makes load() miss what earlier runs stored under the old one.
const char KEY_TITLE[] = "movie/title";
const char KEY_FRAME_WIDTH[] = "movie/width";
const char KEY_TEXT_COLOUR[] = "movie/text_colour";
const char KEY_BACKGROUND[] = "movie/background";
const char KEY_FONT[] = "movie/font";
const char KEY_SAVE_FOLDER[] = "save/folder";
const char KEY_SAVE_FORMAT[] = "save/format";

bool in_range(int width, int height)
{
    return width >= DIALOG_MIN_WIDTH && width <= DIALOG_MAX_WIDTH && height >= DIALOG_MIN_HEIGHT &&
           height <= DIALOG_MAX_HEIGHT;
}

// The looks as the renderer's options name them: "#rrggbb", "transparent".
TitleLooks load_looks(const QSettings& settings)
{
    TitleLooks looks;
    const QByteArray text = settings.value(QLatin1String(KEY_TEXT_COLOUR)).toString().toLatin1();
    // An empty entry counts as none, and a name that gives NO_COLOUR is dropped; either way the
    // colour TitleLooks starts with stays.
    if (const std::uint32_t rgb = colour_named(text.constData()); !text.isEmpty() && rgb != NO_COLOUR)
        looks.colours.text = rgb;
    const QByteArray background = settings.value(QLatin1String(KEY_BACKGROUND)).toString().toLatin1();
    if (const std::uint32_t rgb = background_named(background.constData()); !background.isEmpty() && rgb != NO_COLOUR)
        looks.colours.background = rgb;
    looks.font = settings.value(QLatin1String(KEY_FONT)).toString();
    return looks;
}

}  // namespace

DialogSettings DialogSettings::load()
{
    const QSettings settings;
    DialogSettings loaded;
    loaded.title = settings.value(QLatin1String(KEY_TITLE), QString::fromUtf8(texts::INITIAL_TITLE)).toString();
    // Text that is no number gives 0 from toInt(), so frame_width ends as 0 just as for a missing
    // entry.
    const int width = settings.value(QLatin1String(KEY_FRAME_WIDTH), 0).toInt();
    if (width >= DIALOG_MIN_WIDTH && width <= DIALOG_MAX_WIDTH)
        loaded.frame_width = width;
    loaded.looks = load_looks(settings);
    loaded.save_folder = settings.value(QLatin1String(KEY_SAVE_FOLDER)).toString();
    loaded.save_format = settings.value(QLatin1String(KEY_SAVE_FORMAT)).toString();
    return loaded;
}

void DialogSettings::saveMovie(const QString& title, int width, int height, const TitleLooks& looks)
{
    QSettings settings;
    settings.setValue(QLatin1String(KEY_TITLE), title);
    // A width is stored only if the height is in range too; otherwise the width stored earlier
    // stays, while the title and looks are still written.
    if (in_range(width, height))
        settings.setValue(QLatin1String(KEY_FRAME_WIDTH), width);
    settings.setValue(QLatin1String(KEY_TEXT_COLOUR), colour_text(looks.colours.text));
    settings.setValue(QLatin1String(KEY_BACKGROUND),
                      looks.transparent() ? QLatin1String(TRANSPARENT_NAME) : colour_text(looks.colours.background));
    settings.setValue(QLatin1String(KEY_FONT), looks.font);
}

void DialogSettings::saveSaved(const QString& folder, const QString& format)
{
    QSettings settings;
    settings.setValue(QLatin1String(KEY_SAVE_FOLDER), folder);
    settings.setValue(QLatin1String(KEY_SAVE_FORMAT), format);
}

QString DialogSettings::folderToOffer() const
{
    // Asked afresh at each call, since the folder may have been removed after it was stored.
    if (!save_folder.isEmpty() && QFileInfo(save_folder).isDir())
        return save_folder;
    // Qt may name a videos folder that does not exist, hence the second check.
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return QFileInfo(videos).isDir() ? videos : QDir::homePath();
}
