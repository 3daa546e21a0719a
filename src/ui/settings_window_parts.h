#pragma once
// Layout helpers shared by the settings window's tab files, defined in settings_controls.cpp;
// private to those files, so they stay out of settings_window.h.
#include <QFont>
#include <QString>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace dj::settings_parts {

// Widths given in characters are counted in the width of "0" of the font.
int chars_wide(const QFont &font, int n);
QVBoxLayout *lay(QWidget *page);
// A row at the end of the page, with its own margins.
QHBoxLayout *row(QWidget *page, int l, int t, int r, int b);
// A field's label in FS, TEXT2, `chars` wide.
QLabel *row_label(QWidget *page, const QString &text, int chars);
QString field_style();
QLineEdit *text_field(QWidget *page, const QString &text, int chars, const QFont &font);

}  // namespace dj::settings_parts
