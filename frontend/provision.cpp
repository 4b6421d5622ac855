#include "provision.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <memory>

#include "font_match.h"

namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The pattern as fontconfig completes it for matching.
Pattern query(const char* name)
{
    Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(name)));
    if (!pattern)
        return pattern;
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

}  // namespace

QString find_japanese_font()
{
    const FontMatch font = match_japanese_font(true);
    return font.found() ? QFile::decodeName(font.file.c_str()) : QString();
}

QString find_ui_font_family()
{
    const Pattern pattern = query("MS UI Gothic:lang=ja");
    if (!pattern)
        return {};
    FcResult result;
    const Pattern font(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* family = nullptr;
    if (!font || FcPatternGetString(font.get(), FC_FAMILY, 0, &family) != FcResultMatch)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(family));
}

bool copy_file_replacing(const QString& from, const QString& to, QString* error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        if (error != nullptr)
            *error = source.errorString();
        return false;
    }
    return copy_open_file_replacing(source.handle(), to, error);
}

bool copy_open_file_replacing(int fd, const QString& to, QString* error)
{
    QSaveFile target(to);
    const auto fail = [&](const QString& why) {
        if (error != nullptr)
            *error = why;
        target.cancelWriting();
        return false;
    };
    if (!target.open(QIODevice::WriteOnly))
        return fail(target.errorString());
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (got == 0)
            break;
        if (target.write(buffer, got) != got)
            return fail(target.errorString());
        at += got;
    }
    if (!target.commit())
        return fail(target.errorString());
    return true;
}

QStringList clip_folders(const QString& program_folder)
{
    if (program_folder.isEmpty())
        return {};
    const QDir own(program_folder);
    return {own.path(), QDir::cleanPath(own.filePath(QStringLiteral("../share/kavro")))};
}

Provision provide_working_files(const QString& program_folder)
{
    Provision result;
    {
        // Only a real file tells: root may write where the mode says no.
        QTemporaryFile probe(QDir::current().filePath(QStringLiteral(".kavromail-XXXXXX")));
        result.folder_writable = probe.open();
    }
    QFile font(QString::fromLatin1(FONT_FILE));
    if (!font.open(QIODevice::ReadOnly)) {
        const QString system_font = find_japanese_font();
        result.font_found = !system_font.isEmpty() && copy_file_replacing(system_font, font.fileName());
    }
    for (const char* clip : {SHORT_CLIP, LONG_CLIP}) {
        const QString name = QString::fromLatin1(clip);
        if (QFileInfo::exists(name))
            continue;
        bool copied = false;
        for (const QString& folder : clip_folders(program_folder)) {
            const QString source = QDir(folder).filePath(name);
            if (QFileInfo(source).isFile() && copy_file_replacing(source, name)) {
                copied = true;
                break;
            }
        }
        if (!copied)
            result.clips_missing << name;
    }
    return result;
}
