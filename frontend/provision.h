// What the renderer will find in the working folder: its own files there,
// and whether an installed font stands in for a missing one.
#pragma once

#include <QString>
#include <QStringList>

#include "contract.h"

// Whether name exists in folder as something other than a plain file (or a
// link to one): a pipe, a device, a folder. Never opens it.
bool is_no_plain_file(const QString& path);

struct Provision {
    bool folder_writable = true;
    bool font_found = true;  // in the working folder, or installed
    QStringList not_files;   // working files that are no plain files
};

// Looks at the working folder and the installed fonts; copies nothing, since
// the renderer finds the installed font and clips itself.
Provision check_working_files();
