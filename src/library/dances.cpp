/*
 * Keeps the dance names as fixed lists and tells Latin from Standard by exact, case-sensitive
 * match, so "samba" belongs to neither group.
 */
#include "library/dances.h"

namespace dj {

const QStringList LATIN_DANCES = {
    QStringLiteral("Cha-Cha-Cha"), QStringLiteral("Samba"), QStringLiteral("Rumba"),
    QStringLiteral("Paso Doble"),  QStringLiteral("Jive"),
};

const QStringList STANDARD_DANCES = {
    QStringLiteral("Valse Lente"), QStringLiteral("Tango"),      QStringLiteral("Valse Viennoise"),
    QStringLiteral("Slow Fox"),    QStringLiteral("Quick Step"),
};

// Spells out the ten dances again, so a name changed above must change here too. The empty choice
// and "Libre / Autre" are in neither list above.
const QStringList DANCE_CATEGORIES_SELECTABLE = {
    QString(),
    QStringLiteral("Cha-Cha-Cha"), QStringLiteral("Samba"), QStringLiteral("Rumba"),
    QStringLiteral("Paso Doble"),  QStringLiteral("Jive"),
    QStringLiteral("Valse Lente"), QStringLiteral("Tango"), QStringLiteral("Valse Viennoise"),
    QStringLiteral("Slow Fox"),    QStringLiteral("Quick Step"),
    QStringLiteral("Libre / Autre"),
};

bool is_latin(const QString &category) { return !category.isEmpty() && LATIN_DANCES.contains(category); }

bool is_standard(const QString &category) { return !category.isEmpty() && STANDARD_DANCES.contains(category); }

}  // namespace dj
