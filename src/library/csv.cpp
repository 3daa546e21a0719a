/*
 * Turns rows of strings into CSV bytes: csv_document passes each cell through csv_field, joins
 * them and encodes the whole as UTF-8. It does not call csv_text_cell, so free text must go
 * through that before it is put in a row.
 */
#include "library/csv.h"

#include <algorithm>

namespace dj {

QString csv_field(const QString &field) {
    const bool quote = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
                       field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
    if (!quote) return field;
    QString out = field;
    // Doubled before the outer pair goes on, or that pair would be doubled too.
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString csv_text_cell(const QString &text) {
    if (text.isEmpty()) return text;
    switch (text.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return QLatin1Char('\'') + text;
    default:
        return text;
    }
}

QByteArray csv_document(const std::vector<QStringList> &lines) {
    QString text;
    for (const QStringList &line : lines) {
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (i > 0) text += QLatin1Char(',');
            text += csv_field(line[i]);
        }
        text += QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

QString with_default_suffix(const QString &path, const QString &suffix) {
    if (path.isEmpty()) return path;
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // Without a separator slash is -1 and the whole path is the name. A folder's dot does not
    // count: "v1.2/list" still gets the suffix.
    const QString last = path.mid(slash + 1);
    // A dot that opens the name (".csv") is not an extension of its own.
    return last.lastIndexOf(QLatin1Char('.')) > 0 ? path : path + suffix;
}

}  // namespace dj
