#pragma once
// The CSV form of the exports: UTF-8 without a byte-order mark, fields separated by ",",
// a field in double quotes only when it holds a comma, a double quote or a line break
// (inner double quotes doubled), every line ended by a carriage return and a line feed.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace dj {

QString csv_field(const QString &field);
// A cell of free text (a title, an artist, a dancer, a note): one that a spreadsheet would
// take for a formula (a first character "=", "+", "-", "@", a tab or a carriage return) gets
// a leading "'", which spreadsheets read as "show as text". Everything else is as it is.
QString csv_text_cell(const QString &text);
QByteArray csv_document(const std::vector<QStringList> &lines);

// A chosen file name without an extension gets `suffix` (".csv"), as the save dialogs promise.
QString with_default_suffix(const QString &path, const QString &suffix);

}  // namespace dj
