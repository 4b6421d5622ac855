#include "provision.h"

#include <fontconfig/fontconfig.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>

namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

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

bool family_is_mincho(FcPattern* font)
{
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(family));
        if (name.contains(QLatin1String("Mincho"), Qt::CaseInsensitive) || name.contains(QStringLiteral("明朝")))
            return true;
    }
    return false;
}

}  // namespace

QString find_mincho_font()
{
    const Pattern pattern = query("serif:lang=ja");
    if (!pattern)
        return {};
    FcResult result;
    const FontSet fonts(FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result));
    if (!fonts)
        return {};
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        int index = -1;
        FcChar8* file = nullptr;
        FcLangSet* langs = nullptr;
        if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch || index != 0 ||
            FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch ||
            FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangEqual || !family_is_mincho(font))
            continue;
        return QFile::decodeName(reinterpret_cast<const char*>(file));
    }
    return {};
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
    QSaveFile target(to);
    const auto fail = [&](const QFileDevice& which) {
        if (error != nullptr)
            *error = which.errorString();
        target.cancelWriting();
        return false;
    };
    if (!source.open(QIODevice::ReadOnly))
        return fail(source);
    if (!target.open(QIODevice::WriteOnly))
        return fail(target);
    char buffer[1 << 16];
    for (;;) {
        const qint64 got = source.read(buffer, sizeof buffer);
        if (got < 0)
            return fail(source);
        if (got == 0)
            break;
        if (target.write(buffer, got) != got)
            return fail(target);
    }
    if (!target.commit())
        return fail(target);
    return true;
}

void provide_working_files(const QString& program_folder)
{
    QFile font(QString::fromLatin1(FONT_FILE));
    if (!font.open(QIODevice::ReadOnly)) {
        const QString system_font = find_mincho_font();
        if (!system_font.isEmpty())
            copy_file_replacing(system_font, font.fileName());
    }
    for (const char* clip : {SHORT_CLIP, LONG_CLIP}) {
        const QString name = QString::fromLatin1(clip);
        if (!QFileInfo::exists(name) && !program_folder.isEmpty())
            copy_file_replacing(QDir(program_folder).filePath(name), name);
    }
}
