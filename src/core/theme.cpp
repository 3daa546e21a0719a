/*
 * Turns role names into the colours of the active theme and provides the fonts, clock text and
 * logo used beside them. Each theme is built at start-up by pairing a list of colours with the
 * role names by position; apply_theme copies one theme into the active map and C reads from that
 * copy. Roles, themes and active theme are initialised from one another, so their definitions must
 * keep this order from top to bottom.
 */
#include "core/theme.h"

#include "core/logo_data.h"

#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include <cmath>

namespace dj {

const QStringList THEME_ROLES = {"BG",     "BG2",    "BG3",  "BG4",  "ACCENT", "ACCENT2", "GREEN",
                                 "RED",    "ORANGE", "YELLOW", "TEXT", "TEXT2",  "TEXT3",   "BORDER"};

// The fifth colour goes to the fifth role, so "#7c3aed" in dark_purple becomes ACCENT. A list may
// not be longer than THEME_ROLES, which is indexed without a check; a shorter one leaves its last
// roles to the white fallback of C.
static ThemeMap make_theme(std::initializer_list<const char *> colours) {
    ThemeMap m;
    int i = 0;
    for (const char *c : colours) m.emplace_back(THEME_ROLES[i++], QString::fromLatin1(c));
    return m;
}

const std::vector<std::pair<QString, ThemeMap>> THEMES = {
    {"dark_purple", make_theme({"#0b0b12", "#13131f", "#1c1c2e", "#242438", "#7c3aed", "#a78bfa", "#10b981",
                                "#ef4444", "#f59e0b", "#fcd34d", "#f1f5f9", "#94a3b8", "#64748b", "#2e2e4a"})},
    {"dark_blue", make_theme({"#070d1a", "#0d1b2e", "#112240", "#1a3355", "#2563eb", "#60a5fa", "#10b981",
                              "#ef4444", "#f59e0b", "#fcd34d", "#e2e8f0", "#94a3b8", "#475569", "#1e3a5f"})},
    {"dark_green", make_theme({"#071210", "#0d1f1b", "#122b25", "#1a3d34", "#059669", "#34d399", "#10b981",
                               "#ef4444", "#f59e0b", "#fcd34d", "#ecfdf5", "#6ee7b7", "#059669", "#134e4a"})},
    {"dark_red", make_theme({"#120707", "#1f0d0d", "#2b1212", "#3d1a1a", "#dc2626", "#f87171", "#10b981",
                             "#ef4444", "#f59e0b", "#fcd34d", "#fef2f2", "#fca5a5", "#991b1b", "#4e1313"})},
    {"dark_gold", make_theme({"#0f0d05", "#1a1708", "#26210d", "#332c12", "#d97706", "#fbbf24", "#10b981",
                              "#ef4444", "#f59e0b", "#fcd34d", "#fffbeb", "#fde68a", "#92400e", "#44370f"})},
    {"neon", make_theme({"#000000", "#0a0a0a", "#111111", "#1a1a1a", "#00ff88", "#00ffcc", "#00ff88", "#ff0055",
                         "#ff8800", "#ffff00", "#ffffff", "#aaffcc", "#55aa77", "#007744"})},
    {"light", make_theme({"#f8fafc", "#f1f5f9", "#e2e8f0", "#cbd5e1", "#7c3aed", "#6d28d9", "#059669", "#dc2626",
                          "#d97706", "#ca8a04", "#0f172a", "#475569", "#94a3b8", "#cbd5e1"})},
};

namespace {
ThemeMap g_active = THEMES.front().second;
QString g_active_name = THEMES.front().first;
}  // namespace

// Colours already fetched through C are copies and keep their old value. An unknown name selects
// the first theme, not the one active before.
void apply_theme(const QString &name) {
    for (const auto &[n, map] : THEMES)
        if (n == name) {
            g_active = map;
            g_active_name = n;
            return;
        }
    g_active = THEMES.front().second;
    g_active_name = THEMES.front().first;
}

QString active_theme_name() { return g_active_name; }

QString C(const QString &role) {
    for (const auto &[r, c] : g_active)
        if (r == role) return c;
    return QStringLiteral("#ffffff");
}

// Adds delta to red, green and blue alike. "#7c3aed" with 25 gives 149, 83 and 262, the last cut
// to 255: "#9553ff". Text in another form comes back unchanged.
static QString shade(const QString &color, int delta) {
    static const QRegularExpression re(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    if (!re.match(color).hasMatch()) return color;
    QString out = QStringLiteral("#");
    for (int i = 0; i < 3; ++i) {
        const int v = std::clamp(color.mid(1 + 2 * i, 2).toInt(nullptr, 16) + delta, 0, 255);
        // Two digits with a leading zero keep the result at "#rrggbb", so it can be shaded again:
        // 5 gives "05".
        out += QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0'));
    }
    return out;
}

QString lighten(const QString &color, int amount) { return shade(color, amount); }
QString darken(const QString &color, int amount) { return shade(color, -amount); }

QFont font_of(const QString &family, int points, bool bold) {
    QFont f(family, points, bold ? QFont::Bold : QFont::Normal);
    if (family == QLatin1String("Courier")) {
        f.setStyleHint(QFont::Monospace);
        // Families are tried in order; the emoji font comes last, for symbols the others lack.
        f.setFamilies({QStringLiteral("Courier"), QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                       QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Consolas"), QStringLiteral("Menlo"),
                       QStringLiteral("Noto Color Emoji")});
    } else {
        f.setStyleHint(QFont::SansSerif);
        // Liberation Sans has Helvetica's metrics; DejaVu's taller lines would not fit the control column.
        f.setFamilies({family, QStringLiteral("Helvetica Neue"), QStringLiteral("Arial"),
                       QStringLiteral("Liberation Sans"), QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"),
                       QStringLiteral("Noto Color Emoji")});
    }
    return f;
}

QFont FM() { return font_of(QStringLiteral("Helvetica"), 11); }
QFont FS() { return font_of(QStringLiteral("Helvetica"), 9); }
QFont FB() { return font_of(QStringLiteral("Helvetica"), 12, true); }
QFont FMONO() { return font_of(QStringLiteral("Courier"), 17, true); }
QFont FSMALL() { return font_of(QStringLiteral("Helvetica"), 8); }

// No value, NaN and infinity give "--:--"; zero and below give "00:00". Minutes do not roll over
// into hours: 3725.9 is cut to 3725 and shown as "62:05".
QString fmt_time(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds)) return QStringLiteral("--:--");
    const double s = *seconds;
    // The cap keeps the conversion to an integer in range for huge values.
    const long long total = s <= 0 ? 0 : (long long)std::trunc(std::min(s, 1e12));
    return QStringLiteral("%1:%2").arg(total / 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
}

bool image_decoder_available() {
    // The decoder is Qt's own PNG reader, built into QtGui.
    return QImageReader::supportedImageFormats().contains("png");
}

QPixmap load_logo(int size) {
    if (size <= 0 || !image_decoder_available()) return {};
    const QByteArray png = QByteArray::fromBase64(QByteArray(LOGO_B64));
    QImage img;
    if (!img.loadFromData(png, "PNG")) return {};
    // Ignoring the aspect ratio makes the result exactly size by size.
    img = img.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (img.isNull()) return {};
    return QPixmap::fromImage(img);
}

}  // namespace dj
