#pragma once
// The dance categories. The names are stored values (track entries, setlist files, CSV
// exports) and stay the same in every language.
#include <QString>
#include <QStringList>

namespace dj {

extern const QStringList LATIN_DANCES;
extern const QStringList STANDARD_DANCES;
// "", the five Latin dances, the five Standard dances, "Libre / Autre".
extern const QStringList DANCE_CATEGORIES_SELECTABLE;

bool is_latin(const QString &category);
bool is_standard(const QString &category);

}  // namespace dj
