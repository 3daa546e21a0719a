#pragma once
// The widget-free rules of the settings window: what each control shows for a stored
// value (whatever a hand-edited file holds), how a typed number is read, the curve
// preview as data, the equaliser's value text and the About tab's facts.
#include "core/config.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dj {

// ---- what a control starts from ----
// The stored value when it has the control's type, else `fallback` (also for a missing key).
QString setting_text(const Config &cfg, const char *key, const QString &fallback);
bool setting_bool(const Config &cfg, const char *key, bool fallback);
// A number shown as its whole part ("44100" for 44100.0); `fallback` for anything else.
QString setting_number_text(const Config &cfg, const char *key, long long fallback);

// A number typed into a spin box or chosen from a list: blanks around it allowed, "." or
// "," before a decimal part, which is cut off (toward zero). None for anything that is not
// a number, or whose whole part lies beyond what the record stores as a whole number.
std::optional<int> parse_whole_number(const QString &text);

// "+0 dB", "+5 dB", "-3 dB".
QString eq_label_text(int db);

// ---- the curve preview ----
inline constexpr int CURVE_PREVIEW_H = 90;
inline constexpr int CURVE_PREVIEW_FALLBACK_W = 620;  // while the surface has no width yet
inline constexpr int CURVE_PREVIEW_POINTS = 101;

struct CurveText {
    QPoint top_left;
    QString text;
    QFont font;
    QColor color;
};
struct CurvePicture {
    int w = 0, h = 0;
    QColor ground;               // fills (0, 0)-(w, h)
    std::vector<QPoint> points;  // the smoothed line, left to right
    QColor line;
    int line_width = 2;
    std::vector<CurveText> texts;
};
struct CurveTheme {
    QColor ground, line, text;  // BG4, ACCENT2, TEXT3
    QFont font;                 // FSMALL
    static CurveTheme active();
};
// The picture of `curve` on a surface `w` pixels wide (the fallback width when w < 1):
// the same gain the fade-out applies, full level 3 px below the top, silence 3 px above
// the bottom.
CurvePicture curve_picture(const QString &curve, int w, const CurveTheme &theme = CurveTheme::active());

// ---- the About tab ----
// Entries of `dir` whose names begin with "backup_"; 0 when the folder cannot be read.
int backup_count(const QString &dir);
struct AboutFacts {
    QString audio;    // audio library and version, or "✗"
    QString tags;     // tag reader, "… ✓", or "✗"
    QString images;   // image decoder, "… ✓", or "✗"
    QString runtime;  // the widget toolkit the program runs on
    QString os;
};
AboutFacts about_facts();

}  // namespace dj
