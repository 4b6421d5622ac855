/*
 * Pairs each family name with the character set fontconfig lists for the exact face the lookup
 * opened, then tests titles against those sets. The slow part, opening faces and querying
 * fontconfig, is done once in usable_families(); family_draws() only consults the stored sets, so
 * it can run at each change of the title.
 */
#include "font_choices.h"

#include <fontconfig/fontconfig.h>

#include <QFile>

#include "blank_character.h"
#include "dialog_text.h"
#include "inputs.h"
#include "title_looks.h"

namespace {

// The characters fontconfig lists for the face at index of file.
std::shared_ptr<FcCharSet> characters_of(const std::string& file, int index)
{
    // File and index together pick one face, since a collection file holds several. A failure at
    // any step leaves found empty, and what was created is still freed.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_CHARSET, nullptr);
    std::shared_ptr<FcCharSet> found;
    if (pattern != nullptr && objects != nullptr &&
        FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(file.c_str())) &&
        FcPatternAddInteger(pattern, FC_INDEX, index)) {
        FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
        FcCharSet* set = nullptr;
        // The set got here belongs to the pattern inside fonts, so found takes its own reference
        // before fonts is destroyed.
        if (fonts != nullptr && fonts->nfont > 0 &&
            FcPatternGetCharSet(fonts->fonts[0], FC_CHARSET, 0, &set) == FcResultMatch)
            found.reset(FcCharSetCopy(set), FcCharSetDestroy);
        if (fonts != nullptr)
            FcFontSetDestroy(fonts);
    }
    if (objects != nullptr)
        FcObjectSetDestroy(objects);
    if (pattern != nullptr)
        FcPatternDestroy(pattern);
    return found;
}

}  // namespace

std::vector<FontFamily> usable_families(const QStringList& families)
{
    std::vector<FontFamily> usable;
    for (const QString& family : families) {
        const InputReport font = check_named_font(QFile::encodeName(family_pattern(family)).constData());
        // A font found through the working folder is left out, even though it could be opened.
        if (font.usable && !font.from_working_folder)
            usable.push_back({family, characters_of(font.path, font.face_index)});
    }
    return usable;
}

bool family_draws(const FontFamily& family, const QString& title)
{
    if (!family.characters)
        return true;
    // Replaced before the test: a title with a backslash needs U+00A5 in the font, and the
    // backslash itself is not looked up.
    QString drawn = title;
    for (const DrawnAs& d : drawn_otherwise(title))
        drawn.replace(d.typed, d.drawn);
    for (const QChar c : drawn)
        if (!is_blank_character(c.unicode()) && !FcCharSetHasChar(family.characters.get(), c.unicode()))
            return false;
    return true;
}
