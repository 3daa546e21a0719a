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

// How the dependency warning sends the user to get what is missing: a package manager,
// or reinstalling the player for what ships beside it.
enum class InstallRoute { apt, brew, reinstall };
// That route's lead-in in the current language: a first line, an empty line and, for a
// package manager, the start of its install command ending in a blank; the missing names
// follow. `deps_msg` holds the lead-in of the platform the program is built for.
QString deps_msg_for(InstallRoute route);

}  // namespace dj
