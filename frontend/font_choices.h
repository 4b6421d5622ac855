// The installed font families the dialog offers for the title: those the
// renderer's own lookup finds exactly, each with the characters it has, so
// that the list shows the families that can draw the title.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct _FcCharSet;

struct FontFamily {
    QString name;
    // fontconfig's characters of the face the renderer would open; none
    // when fontconfig does not list it (then it is taken to draw everything).
    std::shared_ptr<_FcCharSet> characters;
};

// Those of families (Qt's names, which are fontconfig's) that the renderer
// would open as named, in their order. Opens each face: call it off any
// thread that must stay responsive.
std::vector<FontFamily> usable_families(const QStringList& families);

// Whether family has every character the movie draws of title (blank ones
// aside, and as the movie draws them: a yen sign for a backslash).
bool family_draws(const FontFamily& family, const QString& title);
