/*
 * Turns a movie title into a proposed file name and keeps name, file type and output format in
 * step while the user chooses. The format table, filtered by save_offers, decides what is listed,
 * and filter_suffix reads a chosen type back into a suffix of that table. configure_save_dialog
 * sets up the dialog and follows changes of type; SaveDialog::accept then checks the name before
 * handing over to Qt, and chosenFormat works out the format from the final selection. The same
 * transparency flag has to reach each step, or the types listed and the format returned would
 * disagree.
 */
#include "save_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include "dialog_text.h"
#include "texts.h"
#include "title_looks.h"

QString file_name_for_title(const QString& title, const OutputFormat& format)
{
    QString name;
    for (const QChar c : title) {
        // Path separators, controls and what shells and other systems choke on.
        if (c.isSpace())
            name += QLatin1Char(' ');
        else if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ||
                 QStringLiteral(":*?\"<>|").contains(c))
            name += QLatin1Char('_');
        else
            name += c;
    }
    // Runs of blanks collapse and the ends are trimmed first, so that a dot or dash behind leading
    // blanks is seen by the loop below: " ..My  film?" becomes "..My film_", then "My film_".
    name = name.simplified();
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    // 255 bytes is the usual limit of a name; the suffix follows.
    name = cut_to_characters(name, 60);
    // The limit above counts characters, this one UTF-8 bytes: 60 characters of four bytes each
    // would make 240. Stopping at 200 leaves room for the dot and the suffix.
    while (name.toUtf8().size() > 200)
        name.chop(1);
    // The cuts can leave a blank at either end. A title of nothing but dots and dashes is empty by
    // now and takes the stock name.
    name = name.trimmed();
    if (name.isEmpty())
        name = QLatin1String(texts::SAVE_NAME);
    return name + QLatin1Char('.') + QLatin1String(format.suffix);
}

QString format_filter(const OutputFormat& format)
{
    return ui_text(texts::FILTER).arg(QLatin1String(format.display_name), QLatin1String(format.suffix));
}

const OutputFormat* first_save_format(const OutputFormat* last, bool transparent)
{
    if (last != nullptr && save_offers(*last, transparent))
        return last;
    // Table order is the order of preference here.
    for (const OutputFormat& format : OUTPUT_FORMATS)
        if (save_offers(format, transparent))
            return &format;
    return nullptr;
}

QStringList save_filters(const OutputFormat& first, bool transparent)
{
    // first goes in without a check, so the caller passes one that is offered. The loop skips it
    // by address, not by content: a copy of a table entry would be listed twice.
    QStringList filters{format_filter(first)};
    for (const OutputFormat& format : OUTPUT_FORMATS)
        if (&format != &first && save_offers(format, transparent))
            filters << format_filter(format);
    return filters << ui_text(texts::FILTER_ALL);
}

QString filter_suffix(const QString& filter, bool transparent)
{
    // The pattern in the filter's name: "AVI files (*.avi)".
    const qsizetype at = filter.lastIndexOf(QLatin1String("*."));
    // From "AVI files (*.avi)" this takes "avi)" and cuts it at the parenthesis. A bare "*.avi"
    // works as well, which configure_save_dialog relies on; without "*." the pattern stays empty.
    const QString pattern = at < 0 ? QString() : filter.mid(at + 2).section(QLatin1Char(')'), 0, 0);
    const OutputFormat* format = output_format_with_suffix(pattern.toLatin1().constData());
    return format != nullptr && save_offers(*format, transparent) ? QLatin1String(format->suffix) : QString();
}

const OutputFormat& save_format(const QString& file_name, const QString& chosen_suffix, bool transparent)
{
    // The typed extension wins over the chosen type: "film.webm" is WebM even under the AVI type,
    // if WebM is offered. In "my.film" the extension "film" names no format, so the type decides.
    for (const QString& suffix : {QFileInfo(file_name).suffix(), chosen_suffix})
        if (const OutputFormat* format = output_format_with_suffix(suffix.toLatin1().constData());
            format != nullptr && save_offers(*format, transparent))
            return *format;
    // A reference must be returned, so the default format stands in when no format is offered.
    const OutputFormat* first = first_save_format(nullptr, transparent);
    return first != nullptr ? *first : DEFAULT_OUTPUT_FORMAT;
}

const OutputFormat* format_losing_transparency(const QString& file_name, bool transparent)
{
    // save_format would silently pass over such an extension and use another format; this names it
    // so that accept can refuse.
    const OutputFormat* format = output_format_with_suffix(QFileInfo(file_name).suffix().toLatin1().constData());
    return transparent && format != nullptr && !save_offers(*format, true) ? format : nullptr;
}

void configure_save_dialog(QFileDialog& dialog, const QString& folder, const QString& name, const OutputFormat& format,
                           bool transparent)
{
    dialog.setWindowTitle(ui_text(texts::SAVE_DIALOG_CAPTION));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);  // Qt asks before overwriting
    dialog.setDefaultSuffix(QLatin1String(format.suffix));
    dialog.setNameFilters(save_filters(format, transparent));
    // Hidden folders are the programs' own, not a place for movies.
    dialog.setFilter(dialog.filter() & ~QDir::Hidden);
    dialog.setDirectory(folder);
    dialog.selectFile(name);
    // The dialog is also the connection's context, so the lambda and its reference to the dialog
    // go when the dialog does.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, transparent](const QString& filter) {
        const QString suffix = filter_suffix(filter, transparent);
        // A type without an offered suffix, such as all files, leaves the name and the default
        // suffix as they were.
        if (suffix.isEmpty())
            return;
        dialog.setDefaultSuffix(suffix);
        // The proposed name, or one typed with a type's suffix, follows the type.
        const QFileInfo typed(dialog.selectedFiles().value(0));
        const QString old_suffix = typed.suffix();
        // Only an extension that is itself an offered suffix is swapped: "film.avi" loses its last
        // three letters and gains "webm", while "trip.day2" stays as typed.
        if (!typed.fileName().isEmpty() && !old_suffix.isEmpty() &&
            !filter_suffix(QStringLiteral("*.") + old_suffix, transparent).isEmpty())
            dialog.selectFile(typed.fileName().chopped(old_suffix.size()) + suffix);
    });
}

SaveDialog::SaveDialog(QWidget* parent, const QString& folder, const QString& name, const OutputFormat& format,
                       bool transparent)
    : QFileDialog(parent), m_transparent(transparent)
{
    configure_save_dialog(*this, folder, name, format, transparent);
}

void SaveDialog::accept()
{
    // Qt's own dialog would take a name in a missing folder, and the copy
    // would fail only after it closed.
    const QString chosen = selectedFiles().value(0);
    const QFileInfo info(chosen);
    // An empty choice or an existing folder is no file name to check and is left to Qt's accept.
    if (!chosen.isEmpty() && !info.isDir() && !info.absoluteDir().exists()) {
        QMessageBox box(QMessageBox::Warning, ui_text(texts::CAPTION),
                        ui_text(texts::NO_FOLDER) + QLatin1Char('\n') + QDir::toNativeSeparators(info.absolutePath()),
                        QMessageBox::Ok, this);
        box.exec();
        // Returning without calling the base accept keeps the dialog open, so the user can correct
        // the name.
        return;
    }
    // A movie of that type's bytes under the name of another would mislead
    // every program that opens it.
    if (const OutputFormat* losing = format_losing_transparency(chosen, m_transparent)) {
        QMessageBox box(QMessageBox::Warning, ui_text(texts::CAPTION),
                        ui_text(texts::NOT_TRANSPARENT).arg(QLatin1String(losing->display_name)), QMessageBox::Ok,
                        this);
        box.exec();
        return;
    }
    QFileDialog::accept();
}

const OutputFormat& SaveDialog::chosenFormat() const
{
    return save_format(selectedFiles().value(0), filter_suffix(selectedNameFilter(), m_transparent), m_transparent);
}
