// fontconfig's objects, each released by its owner going out of scope.
#pragma once

#include <fontconfig/fontconfig.h>

#include <memory>

// Empty handles skip the deleter, so a failed FcNameParse needs no cleanup; strings read from a
// pattern die with it.
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
// Destroys the set's patterns too: one taken from its array must not get its own handle.
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
// For created sets only; FcPatternGetCharSet's result belongs to the pattern.
struct CharSetDeleter {
    void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* o) const { FcObjectSetDestroy(o); }
};
// Must run before FcFini.
struct ConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
using FcConfigHandle = std::unique_ptr<FcConfig, ConfigDeleter>;
using FcPatternHandle = std::unique_ptr<FcPattern, PatternDeleter>;
using FcFontSetHandle = std::unique_ptr<FcFontSet, FontSetDeleter>;
using FcCharSetHandle = std::unique_ptr<FcCharSet, CharSetDeleter>;
using FcObjectSetHandle = std::unique_ptr<FcObjectSet, ObjectSetDeleter>;
