/*
 * Finds a message text by key in the current language's table, then in the table at index 0, and
 * gives the key itself when both lack it. The single index set_lang changes is the only state.
 */
#include "core/i18n.h"

namespace dj {

namespace {
int g_lang = 0;  // index into TRANSLATIONS; French when the program starts

int index_of(const QString &lang) {
    for (size_t i = 0; i < TRANSLATIONS.size(); ++i)
        if (lang == QLatin1String(TRANSLATIONS[i].code)) return int(i);
    return -1;
}
}  // namespace

QString T(std::string_view key) {
    const std::string k(key);
    const auto &cur = TRANSLATIONS[size_t(g_lang)].texts;
    if (auto it = cur.find(k); it != cur.end()) return it->second;
    const auto &fr = TRANSLATIONS[0].texts;
    if (auto it = fr.find(k); it != fr.end()) return it->second;
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

void set_lang(const QString &lang) {
    const int i = index_of(lang);
    // An unknown code leaves the index as it was, so T's unchecked subscript stays in range.
    if (i >= 0) g_lang = i;
}

QString current_lang() { return QString::fromLatin1(TRANSLATIONS[size_t(g_lang)].code); }

bool is_known_lang(const QString &lang) { return index_of(lang) >= 0; }

}  // namespace dj
