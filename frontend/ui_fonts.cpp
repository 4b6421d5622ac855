/*
 * Asks fontconfig which installed fonts can show Japanese, and picks the dialog's font from the
 * answer. The choice passes through a completed pattern, a match and a check of the matched font's
 * characters; a failure on the way yields an empty family name, and the desktop's font is used
 * instead. The separate test for Japanese lists fonts rather than matching one, so it can succeed
 * where the match was rejected.
 */
#include "ui_fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QLocale>

#include <fontconfig/fontconfig.h>

#include <memory>

namespace {

template <typename T, void (*destroy)(T*)>
struct FcDeleter {
    void operator()(T* p) const { destroy(p); }
};
using FcPatternHandle = std::unique_ptr<FcPattern, FcDeleter<FcPattern, FcPatternDestroy>>;
using FcCharSetHandle = std::unique_ptr<FcCharSet, FcDeleter<FcCharSet, FcCharSetDestroy>>;
using FcObjectSetHandle = std::unique_ptr<FcObjectSet, FcDeleter<FcObjectSet, FcObjectSetDestroy>>;
using FcFontSetHandle = std::unique_ptr<FcFontSet, FcDeleter<FcFontSet, FcFontSetDestroy>>;

// The pattern as fontconfig completes it for matching.
FcPatternHandle query(const char* name)
{
    FcPatternHandle pattern(FcNameParse(reinterpret_cast<const FcChar8*>(name)));
    if (!pattern)
        return pattern;
    // FcFontMatch expects both substitutions to be done first: the configuration's rules, then
    // defaults for what is still unset.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

}  // namespace

QString find_ui_font_family()
{
    const FcPatternHandle pattern = query("MS UI Gothic:lang=ja");
    if (!pattern)
        return {};
    FcResult result;
    const FcPatternHandle font(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* family = nullptr;
    if (!font || FcPatternGetString(font.get(), FC_FAMILY, 0, &family) != FcResultMatch)
        return {};
    // fontconfig always offers something: with no Japanese font that may
    // be a maths or symbol font, which no text should be drawn in.
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(font.get(), FC_CHARSET, 0, &chars) != FcResultMatch)
        return {};
    for (const FcChar32 c : {0x3042u, 0x30A2u, 0x6587u, 0x41u})  // あ, ア, 文, A
        if (!FcCharSetHasChar(chars, c))
            return {};
    // family points into the matched pattern, so it is copied into the QString before the handle
    // frees that pattern.
    return QString::fromUtf8(reinterpret_cast<const char*>(family));
}

QFont ui_font(const QLocale& locale)
{
    if (locale.language() == QLocale::Japanese) {
        const QString family = find_ui_font_family();
        if (!family.isEmpty()) {
            QFont font(family);
            font.setPointSize(9);
            return font;
        }
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

bool can_draw_japanese()
{
    const FcCharSetHandle chars(FcCharSetCreate());
    const FcPatternHandle pattern(FcPatternCreate());
    const FcObjectSetHandle objects(FcObjectSetBuild(FC_FILE, nullptr));
    if (!chars || !pattern || !objects)
        return false;
    for (const FcChar32 c : {0x3042u, 0x30A2u, 0x6587u})  // あ, ア, 文
        FcCharSetAddChar(chars.get(), c);
    // Listing keeps fonts that cover the whole set, so one font must have all three characters;
    // the pattern names no family that would narrow it.
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, chars.get());
    const FcFontSetHandle fonts(FcFontList(nullptr, pattern.get(), objects.get()));
    return fonts != nullptr && fonts->nfont > 0;
}

