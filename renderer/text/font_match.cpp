#include "font_match.h"

#include <mutex>
#include <vector>

#include "fontconfig_handles.h"

namespace {

// Our own configuration, not fontconfig's implicit current one, so that
// everything fontconfig holds for us has an owner and goes with it. Both are
// constant-initialised: they outlive any font closed at exit.
std::mutex g_config_lock;
FcConfigHandle g_config;

// fontconfig's configuration and font list, loaded on first need.
FcConfig* config()
{
    const std::lock_guard<std::mutex> lock(g_config_lock);
    if (!g_config)
        g_config.reset(FcInitLoadConfigAndFonts());
    return g_config.get();
}

using Pattern = FcPatternHandle;
using FontSet = FcFontSetHandle;
using CharSet = FcCharSetHandle;

const FcChar8* fc_text(const char* s) { return reinterpret_cast<const FcChar8*>(s); }

// "serif:lang=ja", plus the character when one is given, completed the way
// fontconfig completes a pattern before matching.
Pattern japanese_serif_pattern(char32_t code)
{
    Pattern pattern(FcNameParse(fc_text("serif:lang=ja")));
    if (!pattern)
        return pattern;
    if (code != 0) {
        CharSet chars(FcCharSetCreate());
        if (!chars || !FcCharSetAddChar(chars.get(), code) || !FcPatternAddCharSet(pattern.get(), FC_CHARSET, chars.get()))
            return nullptr;
    }
    FcConfig* const fonts = config();
    if (fonts == nullptr || !FcConfigSubstitute(fonts, pattern.get(), FcMatchPattern))
        return nullptr;
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

FontMatch file_of(FcPattern* font)
{
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
        return {};
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch)
        index = 0;
    return {reinterpret_cast<const char*>(file), index};
}

bool is_scalable_japanese(FcPattern* font)
{
    FcBool scalable = FcFalse;
    FcLangSet* langs = nullptr;
    return FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable &&
           FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
           FcLangSetHasLang(langs, fc_text("ja")) == FcLangEqual;
}

bool is_scalable(FcPattern* font)
{
    FcBool scalable = FcFalse;
    return FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable;
}

// Family names as fontconfig compares them: blanks and case aside.
bool same_family(const char* a, const char* b)
{
    for (;;) {
        while (*a == ' ')
            ++a;
        while (*b == ' ')
            ++b;
        const char ca = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char cb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
        ++a, ++b;
    }
}

bool has_family(FcPattern* font, const std::vector<std::string>& families)
{
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        for (const std::string& asked : families)
            if (same_family(reinterpret_cast<const char*>(family), asked.c_str()))
                return true;
    return false;
}

}  // namespace

FontMatch match_font_family(const char* name)
{
    Pattern pattern(FcNameParse(fc_text(name)));
    if (!pattern)
        return {};
    // The families asked for, before the configuration adds its aliases.
    std::vector<std::string> families;
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(pattern.get(), FC_FAMILY, i, &family) == FcResultMatch; ++i)
        families.emplace_back(reinterpret_cast<const char*>(family));
    FcConfig* const fonts = config();
    if (families.empty() || fonts == nullptr || !FcConfigSubstitute(fonts, pattern.get(), FcMatchPattern))
        return {};
    FcDefaultSubstitute(pattern.get());
    FcResult result;
    const FontSet sorted(FcFontSort(fonts, pattern.get(), FcFalse, nullptr, &result));
    if (!sorted)
        return {};
    for (int i = 0; i < sorted->nfont; ++i) {
        FcPattern* font = sorted->fonts[i];
        if (!is_scalable(font) || !has_family(font, families))
            continue;
        FontMatch match = file_of(font);
        if (match.found())
            return match;
    }
    return {};
}

FontMatch match_japanese_font(bool face_zero_only)
{
    const Pattern pattern = japanese_serif_pattern(0);
    if (!pattern)
        return {};
    FcResult result;
    // The sorted list follows the serif preference first, so the first
    // Japanese face in it is a Mincho when one is installed.
    const FontSet fonts(FcFontSort(config(), pattern.get(), FcFalse, nullptr, &result));
    if (!fonts)
        return {};
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        if (!is_scalable_japanese(font))
            continue;
        FontMatch match = file_of(font);
        if (match.found() && (!face_zero_only || match.index == 0))
            return match;
    }
    return {};
}

FontMatch match_font_for_character(char32_t code)
{
    const Pattern pattern = japanese_serif_pattern(code);
    if (!pattern)
        return {};
    FcResult result;
    const Pattern font(FcFontMatch(config(), pattern.get(), &result));
    FcCharSet* chars = nullptr;
    if (!font || FcPatternGetCharSet(font.get(), FC_CHARSET, 0, &chars) != FcResultMatch ||
        !FcCharSetHasChar(chars, code))
        return {};
    return file_of(font.get());
}

void prepare_font_matching() { config(); }

void release_font_matching()
{
    {
        const std::lock_guard<std::mutex> lock(g_config_lock);
        g_config.reset();
    }
    FcFini();
}
