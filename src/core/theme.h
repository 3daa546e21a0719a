#pragma once
// Colour themes, named fonts, the clock text and the header logo.
// The only state is the active theme, which starts as dark_purple.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dj {

using ThemeMap = std::vector<std::pair<QString, QString>>;  // role → "#rrggbb", in role order

// Seven themes, dark_purple first.
extern const std::vector<std::pair<QString, ThemeMap>> THEMES;
extern const QStringList THEME_ROLES;

void apply_theme(const QString &name);
QString active_theme_name();
QString C(const QString &role);  // "#ffffff" for an unknown role
inline QColor CC(const QString &role) { return QColor(C(role)); }

QString lighten(const QString &color, int amount = 25);
QString darken(const QString &color, int amount = 20);

// Named fonts: Helvetica maps to the system's sans-serif, Courier to its monospace.
QFont font_of(const QString &family, int points, bool bold = false);
QFont FM();
QFont FS();
QFont FB();
QFont FMONO();
QFont FSMALL();

QString fmt_time(std::optional<double> seconds);

// The header logo scaled to size×size, or a null pixmap when it cannot be decoded.
QPixmap load_logo(int size = 64);
bool image_decoder_available();

}  // namespace dj
