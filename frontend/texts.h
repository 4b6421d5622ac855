// Every text the user sees, in one place: English here, other languages in
// translations/ (through ui_text()).
#pragma once

#include <QCoreApplication>
#include <QString>

namespace texts {

// The translation context of every text below.
inline constexpr char CONTEXT[] = "kavromail";

inline constexpr char CAPTION[] = QT_TRANSLATE_NOOP("kavromail", "Kavro Video Maker");

inline constexpr char LABEL_TITLE[] = QT_TRANSLATE_NOOP("kavromail", "&Title:");
inline constexpr char LABEL_WIDTH[] = QT_TRANSLATE_NOOP("kavromail", "&Width:");
inline constexpr char LABEL_HEIGHT[] = QT_TRANSLATE_NOOP("kavromail", "H&eight:");
inline constexpr char MAKE[] = QT_TRANSLATE_NOOP("kavromail", "&Make");
inline constexpr char CANCEL[] = QT_TRANSLATE_NOOP("kavromail", "C&ancel");  // Make while a movie is made, and Save's progress
inline constexpr char PLAY[] = QT_TRANSLATE_NOOP("kavromail", "&Play");
inline constexpr char STOP[] = QT_TRANSLATE_NOOP("kavromail", "St&op");  // Play while it plays
inline constexpr char CLOSE[] = QT_TRANSLATE_NOOP("kavromail", "&Close");
inline constexpr char SAVE[] = QT_TRANSLATE_NOOP("kavromail", "&Save");
// The looks' row.
inline constexpr char LABEL_TEXT_COLOUR[] = QT_TRANSLATE_NOOP("kavromail", "Te&xt colour:");
inline constexpr char LABEL_BACKGROUND[] = QT_TRANSLATE_NOOP("kavromail", "&Background:");
inline constexpr char LABEL_FONT[] = QT_TRANSLATE_NOOP("kavromail", "&Font:");
// The background colour dialog's extra choice, and a transparent swatch's description.
inline constexpr char TRANSPARENT[] = QT_TRANSLATE_NOOP("kavromail", "&Transparent");
// The font list's first entry: no family, the movie's usual font.
inline constexpr char USUAL_FONT[] = QT_TRANSLATE_NOOP("kavromail", "Usual font");

// Names for screen readers, where the visible text is not enough.
inline constexpr char NAME_TITLE[] = QT_TRANSLATE_NOOP("kavromail", "Title");
inline constexpr char NAME_WIDTH[] = QT_TRANSLATE_NOOP("kavromail", "Width");
inline constexpr char NAME_HEIGHT[] = QT_TRANSLATE_NOOP("kavromail", "Height");
inline constexpr char NAME_PREVIEW[] = QT_TRANSLATE_NOOP("kavromail", "Preview");
inline constexpr char NAME_WIDTH_UP[] = QT_TRANSLATE_NOOP("kavromail", "Increase width");
inline constexpr char NAME_WIDTH_DOWN[] = QT_TRANSLATE_NOOP("kavromail", "Decrease width");
inline constexpr char NAME_HEIGHT_UP[] = QT_TRANSLATE_NOOP("kavromail", "Increase height");
inline constexpr char NAME_HEIGHT_DOWN[] = QT_TRANSLATE_NOOP("kavromail", "Decrease height");
inline constexpr char NAME_TEXT_COLOUR[] = QT_TRANSLATE_NOOP("kavromail", "Text colour");
inline constexpr char NAME_BACKGROUND[] = QT_TRANSLATE_NOOP("kavromail", "Background colour");
inline constexpr char NAME_FONT[] = QT_TRANSLATE_NOOP("kavromail", "Font");
inline constexpr char NAME_NOTE[] = QT_TRANSLATE_NOOP("kavromail", "Note");

// The Help button's menu, and its short help.
inline constexpr char HELP[] = QT_TRANSLATE_NOOP("kavromail", "&Help");
inline constexpr char HELP_KEYS[] = QT_TRANSLATE_NOOP("kavromail", "&Keys and Help");
inline constexpr char HELP_TEXT[] = QT_TRANSLATE_NOOP(
    "kavromail", "<p>Type the title, choose the width (the height follows at 4:3), then press Make. Play shows "
                 "the movie with its sound; Save writes it as %1.</p>"
                 "<p>Text colour, Background and Font change the movie's look. A transparent background shows as "
                 "a checkerboard, and Save then offers the file types that keep it transparent.</p>"
                 "<table cellpadding=\"2\"><tr><td>Enter</td><td>Make (or press the focused button)</td></tr>"
                 "<tr><td>Ctrl+S</td><td>Save</td></tr>"
                 "<tr><td>Ctrl+Q, Ctrl+W</td><td>Close the window</td></tr>"
                 "<tr><td>Esc</td><td>Cancel the Make, else close the window</td></tr>"
                 "<tr><td>Alt+underlined letter</td><td>that field or button</td></tr>"
                 "<tr><td>Up, Down</td><td>step the width or height</td></tr>"
                 "<tr><td>F1</td><td>this help</td></tr></table>"
                 "<p>The manual page has more: man kavromail.</p>");

// Joins the file types HELP_TEXT names.
inline constexpr char LIST_SEPARATOR[] = QT_TRANSLATE_NOOP("kavromail", ", ");

// The title a first start offers; the same in every language.
inline constexpr char INITIAL_TITLE[] = "カヴロの敵はカヴロ";

inline constexpr char BAD_RANGE[] = QT_TRANSLATE_NOOP("kavromail", "The size is out of range.");
// Follows BAD_RANGE: %1 to %2 the widths, %3 to %4 the heights, %5 x %6 the size asked for.
inline constexpr char RANGE_DETAIL[] = QT_TRANSLATE_NOOP(
    "kavromail", "The width must be %1 to %2 and the height %3 to %4; the fields ask for %5 × %6.");
inline constexpr char BAD_TITLE[] = QT_TRANSLATE_NOOP("kavromail", "This title cannot be made into a movie.");
// Each follows BAD_TITLE.
inline constexpr char TITLE_BLANK[] = QT_TRANSLATE_NOOP(
    "kavromail", "The title is blank: it has no character that can be seen. Type the title.");
// %1 the character, %2 its code point in hexadecimal.
inline constexpr char TITLE_UNDRAWABLE[] =
    QT_TRANSLATE_NOOP("kavromail", "The character “%1” (U+%2) cannot be drawn in the movie. Remove it.");
// %1 the field's limit.
inline constexpr char TITLE_TOO_LONG[] = QT_TRANSLATE_NOOP("kavromail", "The title has more than %1 characters.");
// Followed by the path and the reason.
inline constexpr char SAVE_FAILED[] = QT_TRANSLATE_NOOP("kavromail", "The file could not be saved.");
inline constexpr char NO_SPACE[] = QT_TRANSLATE_NOOP("kavromail", "There is no space left on the disk.");
inline constexpr char NO_PERMISSION[] = QT_TRANSLATE_NOOP("kavromail", "You have no permission to write there.");
inline constexpr char READ_ONLY[] = QT_TRANSLATE_NOOP("kavromail", "The disk is read-only.");
inline constexpr char NO_FOLDER[] =
    QT_TRANSLATE_NOOP("kavromail", "The folder to save in does not exist. Choose an existing folder.");  // then the folder
// %1 the format's name ("MP4") a typed name's extension asks for.
inline constexpr char NOT_TRANSPARENT[] = QT_TRANSLATE_NOOP(
    "kavromail", "%1 files cannot keep a transparent background. Choose another file type, or make the movie with a "
                 "background colour.");

// At start. %1 is the working folder.
inline constexpr char FOLDER_READ_ONLY[] = QT_TRANSLATE_NOOP(
    "kavromail", "Cannot write to the working folder %1. To make movies, start kavromail in a folder you can write to.");
inline constexpr char NO_JAPANESE_FONT[] = QT_TRANSLATE_NOOP(
    "kavromail", "No Japanese font was found. Install a Japanese Mincho font (on Debian, the package "
                 "fonts-ipafont-mincho), then start kavromail again.");
// %1 is a file of the working folder that is no plain file (a pipe, a device, a folder).
inline constexpr char NOT_A_FILE[] = QT_TRANSLATE_NOOP(
    "kavromail", "%1 is not a plain file, so it cannot be used. Remove it or put a file in its place.");

// When the renderer fails. %1 is the working folder, %2 the font's file name; the renderer's own line follows as the detail.
inline constexpr char RENDER_FONT[] = QT_TRANSLATE_NOOP(
    "kavromail", "The font %2 in the working folder %1 is missing or cannot be used. Install a Japanese "
                 "Mincho font (on Debian, the package fonts-ipafont-mincho), delete %2 and start kavromail "
                 "again.");
// %1 the family chosen in the font list.
inline constexpr char RENDER_NAMED_FONT[] = QT_TRANSLATE_NOOP(
    "kavromail", "The font %1 is not installed or cannot be used. Choose another font.");
// %1 is the installed font fontconfig chose.
inline constexpr char RENDER_SYSTEM_FONT[] = QT_TRANSLATE_NOOP(
    "kavromail", "The font %1 cannot be used. Install a Japanese Mincho font (on Debian, the package "
                 "fonts-ipafont-mincho), then start kavromail again.");
// %1 the title field's limit.
inline constexpr char RENDER_TITLE[] = QT_TRANSLATE_NOOP(
    "kavromail", "The renderer could not make a movie of this title. Enter 1 to %1 characters that can be drawn.");
// %1 the working folder, %2 the clip or clips at fault.
inline constexpr char RENDER_CLIPS[] = QT_TRANSLATE_NOOP(
    "kavromail", "The sound %2 in the working folder %1 is missing or cannot be used. Put back the %2 that came "
                 "with kavromail.");
// %1 the installed clip at fault.
inline constexpr char RENDER_INSTALLED_CLIP[] =
    QT_TRANSLATE_NOOP("kavromail", "The installed sound %1 cannot be used. Install kavro again.");
// %1 to %2 the widths, %3 to %4 the heights.
inline constexpr char RENDER_SIZE[] = QT_TRANSLATE_NOOP(
    "kavromail", "A movie of this size cannot be made. Choose a width of %1 to %2 and a height of %3 to %4.");
// %1 the working folder, %2 the movie's file name.
inline constexpr char RENDER_OPEN[] = QT_TRANSLATE_NOOP(
    "kavromail", "The movie file %2 cannot be made in the working folder %1. Start kavromail in a folder you "
                 "can write to.");
// %1 the movie's file name.
inline constexpr char RENDER_WRITE[] = QT_TRANSLATE_NOOP(
    "kavromail", "The movie file %1 could not be written to the end. Check the free space on the disk, or start "
                 "kavromail in another folder.");
inline constexpr char RENDER_MEMORY[] = QT_TRANSLATE_NOOP(
    "kavromail", "There was not enough memory to make the movie. Close other programs or choose a smaller size, then "
                 "press Make again.");
inline constexpr char RENDER_OTHER[] = QT_TRANSLATE_NOOP("kavromail", "The movie could not be made.");
// %1 the renderer's name, %2 the signal's number, %3 its name.
inline constexpr char RENDER_SIGNAL[] = QT_TRANSLATE_NOOP(
    "kavromail", "The program %1 that makes the movies was ended by signal %2 (%3): the movie was not made.");
// %1 the renderer's name.
inline constexpr char RENDER_NOT_STARTED[] = QT_TRANSLATE_NOOP(
    "kavromail", "The program %1 that makes the movies could not be started. Check that %1 is in the "
                 "same folder as kavromail.");
inline constexpr char DETAIL[] = QT_TRANSLATE_NOOP("kavromail", "Detail: %1");
inline constexpr char AND[] = QT_TRANSLATE_NOOP("kavromail", " and ");  // joins two file names

// While the renderer runs, over the preview.
inline constexpr char MAKING[] = QT_TRANSLATE_NOOP("kavromail", "Making the movie…");
// After Cancel, until the next Make.
inline constexpr char CANCELLED[] = QT_TRANSLATE_NOOP("kavromail", "Cancelled: the movie was not made.");
// Under the preview while the title field holds characters the movie draws
// otherwise (named, as some fonts of the field draw them as the movie does).
inline constexpr char DRAWN_AS_YEN[] =
    QT_TRANSLATE_NOOP("kavromail", "The movie shows each backslash (\\) as a yen sign (¥).");
inline constexpr char DRAWN_AS_OVERLINE[] =
    QT_TRANSLATE_NOOP("kavromail", "The movie shows each tilde (~) as an overline (‾).");
// Under the preview once the title field is full. %1 its limit.
inline constexpr char TITLE_FULL[] =
    QT_TRANSLATE_NOOP("kavromail", "The title has reached its limit of %1 characters.");
// Over a preview whose movie no longer matches the fields. %1 the title of
// the movie shown, %2 x %3 its size.
inline constexpr char OUT_OF_DATE[] = QT_TRANSLATE_NOOP(
    "kavromail", "The title or size has changed: press Make.\nPlay and Save use the movie shown: “%1”, %2 × %3.");
// The same when only the colours or the font changed.
inline constexpr char LOOKS_OUT_OF_DATE[] = QT_TRANSLATE_NOOP(
    "kavromail", "The colours or font have changed: press Make.\nPlay and Save use the movie shown: “%1”, %2 × %3.");
// Under the preview at start when the font remembered is gone. %1 its family.
inline constexpr char FONT_GONE[] =
    QT_TRANSLATE_NOOP("kavromail", "The font %1 is no longer installed: the usual font is used.");

inline constexpr char SAVE_DIALOG_CAPTION[] = QT_TRANSLATE_NOOP("kavromail", "Save As");
inline constexpr char SAVE_NAME[] = "sample";  // proposed when the title gives no name
// A file type of the save dialog: %1 the format's name, %2 its suffix.
inline constexpr char FILTER[] = QT_TRANSLATE_NOOP("kavromail", "%1 files (*.%2)");

// While Save writes the file. %1 the file's name.
inline constexpr char SAVING[] = QT_TRANSLATE_NOOP("kavromail", "Saving %1…");
// Each follows SAVE_FAILED and the path. %1 the encoder's program name.
inline constexpr char SAVE_NO_ENCODER[] = QT_TRANSLATE_NOOP(
    "kavromail", "The program %1, which saves movies in the formats other than AVI, was not found or could not be started. "
                 "Install kavro again, or save as AVI.");
// %1 the format.
inline constexpr char SAVE_NO_CODEC[] = QT_TRANSLATE_NOOP(
    "kavromail", "This system cannot write %1 movies: the encoder could not be opened. Save in another format.");
// %1 the format.
inline constexpr char SAVE_ENCODING_FAILED[] = QT_TRANSLATE_NOOP(
    "kavromail", "The movie could not be written as %1. Check the free space on the disk, or press Make and save "
                 "again.");
// %1 the encoder's program name.
inline constexpr char SAVE_ENCODER_CRASHED[] =
    QT_TRANSLATE_NOOP("kavromail", "The program %1, which converts the movie, ended unexpectedly.");
// %1 the encoder's program name, %2 its exit code.
inline constexpr char SAVE_ENCODER_EXIT[] =
    QT_TRANSLATE_NOOP("kavromail", "The program %1, which converts the movie, failed with exit code %2.");
inline constexpr char FILTER_ALL[] = QT_TRANSLATE_NOOP("kavromail", "All files (*)");

}  // namespace texts

// A text above in the language in use.
inline QString ui_text(const char* text) { return QCoreApplication::translate(texts::CONTEXT, text); }
