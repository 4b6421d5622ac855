// The rules of the dialog's text fields, free of widgets: numbers as an edit
// control reads them, the 4:3 coupling, and the title's Shift_JIS form.
#pragma once

#include <QString>
#include <string>

// An edit control's signed number: optional spaces, an optional minus sign,
// digits, optional spaces; 0 when that is not what the text holds or the
// number does not fit 32 bits.
int read_field_int(const QString& text);
// The same, telling whether the text was such a number.
bool parse_field_int(const QString& text, int& value);

// Integer division truncating toward zero, as the size members are coupled.
int height_for_width(int width);
int width_for_height(int height);

// The title in CP932. False when a character has no CP932 form.
bool to_cp932(const QString& text, std::string& bytes);

// The longest start of text whose CP932 form is at most max_bytes long; a
// character without one counts as two bytes (it is refused at Make anyway).
QString cut_to_cp932_bytes(const QString& text, int max_bytes);
