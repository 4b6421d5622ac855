// Save's file dialog and what it proposes: the file name a title gives, the
// file types of the output formats (the last one used first) and the format
// the user's choice asks for. A movie on a transparent background is offered
// only the formats that keep it so.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include "output_formats.h"

// A file name for a movie of title: what can stand in a file name, within a
// sensible length, with format's suffix; "sample" with it when nothing is left.
QString file_name_for_title(const QString& title, const OutputFormat& format = DEFAULT_OUTPUT_FORMAT);

// The file type of a format as the save dialog names it: "AVI files (*.avi)".
QString format_filter(const OutputFormat& format);
// The format Save proposes first: last when it is offered, else the first
// offered; null when none is.
const OutputFormat* first_save_format(const OutputFormat* last, bool transparent = false);

// Every offered format's file type, first's first, then all files.
QStringList save_filters(const OutputFormat& first, bool transparent = false);

// The suffix of a file type as the save dialog names it; empty for all
// files, or a type not offered.
QString filter_suffix(const QString& filter, bool transparent = false);

// The format a file name asks for: its extension when it is one offered,
// else the file type chosen (the filter's suffix), else the first offered.
const OutputFormat& save_format(const QString& file_name, const QString& chosen_suffix, bool transparent = false);

// The format a file name's extension asks for when it cannot keep the movie's
// transparent background; null when there is none, or nothing to keep.
const OutputFormat* format_losing_transparency(const QString& file_name, bool transparent);

// The save dialog as Save shows it: proposed name and the file types, first
// the one of format (each choice of type gives a name without a suffix its
// own, and a name with one of ours that of the type); folder is where it starts.
void configure_save_dialog(QFileDialog& dialog, const QString& folder, const QString& name,
                           const OutputFormat& format = DEFAULT_OUTPUT_FORMAT, bool transparent = false);

// Save's dialog: the desktop's own where there is one. A name in a folder
// that does not exist, or with the extension of a format that would lose the
// transparent background, is refused before the dialog closes.
class SaveDialog : public QFileDialog {
    Q_OBJECT
public:
    SaveDialog(QWidget* parent, const QString& folder, const QString& name, const OutputFormat& format,
               bool transparent = false);
    void accept() override;
    // The format asked for: by the name's extension, else by the file type.
    const OutputFormat& chosenFormat() const;

private:
    bool m_transparent;
};
