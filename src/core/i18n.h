#pragma once
// The message table and its lookup. French is the default language and the fallback
// for any text another language lacks.
#include <QString>

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dj {

struct LanguageTable {
    const char *code;  // "fr", "en", "de"
    std::unordered_map<std::string, QString> texts;
};

// In this order: fr, en, de.
extern const std::array<LanguageTable, 3> TRANSLATIONS;

// Text of `key` in the current language, else in French, else the key itself.
QString T(std::string_view key);
// Makes `lang` current when it is one of the table's codes; anything else is ignored.
void set_lang(const QString &lang);
QString current_lang();
bool is_known_lang(const QString &lang);

}  // namespace dj
