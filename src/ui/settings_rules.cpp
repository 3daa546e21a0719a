/*
 * Turns stored settings and typed text into values the settings tabs can show, and gathers plain
 * data for the curve preview and the About tab. The setting readers share one lookup and test the
 * JSON type before reading, so a missing key or a value of the wrong type gives the caller's
 * fallback instead of an exception. Typed numbers go through a stricter parser that reports
 * failure as an empty optional. Nothing here creates a widget or writes to the config.
 */
#include "ui/settings_rules.h"

#include "audio/fade_curves.h"
#include "core/theme.h"
#include "playback/components.h"

#include <QDir>
#include <QSysInfo>
#include <QtGlobal>

#include <SDL.h>
#include <SDL_mixer.h>
#include <taglib/taglib.h>

#include <climits>
#include <cmath>

namespace dj {

namespace {

// The pointer leads into `cfg` itself, so it holds only while that object lives and the entry is
// not removed. Null covers both a missing key and a config that is not an object.
const Json *stored(const Config &cfg, const char *key) {
    if (!cfg.is_object()) return nullptr;
    const auto it = cfg.find(key);
    return it == cfg.end() ? nullptr : &*it;
}

}  // namespace

QString setting_text(const Config &cfg, const char *key, const QString &fallback) {
    const Json *v = stored(cfg, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : fallback;
}

bool setting_bool(const Config &cfg, const char *key, bool fallback) {
    const Json *v = stored(cfg, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

QString setting_number_text(const Config &cfg, const char *key, long long fallback) {
    const Json *v = stored(cfg, key);
    if (v && v->is_number_integer()) return QString::number(v->get<long long>());
    if (v && v->is_number()) {
        const double d = std::trunc(v->get<double>());
        // The bound is checked before the cast because converting an out-of-range double to an
        // integer is undefined. Below 9e15 a double also holds every whole number exactly, so the
        // digits shown are the stored ones.
        if (std::isfinite(d) && std::fabs(d) < 9e15) return QString::number(static_cast<long long>(d));
    }
    return QString::number(fallback);
}

std::optional<int> parse_whole_number(const QString &text) {
    QString s = text.trimmed();
    // A comma counts as a decimal point, never as a thousands separator: "44,1" gives 44 and
    // "1,000" gives 1. "1,000.5" has two dots after this and is refused.
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    if (s.isEmpty()) return std::nullopt;
    // Only a plain decimal: no exponent, no "inf" or "nan", no hexadecimal.
    int i = 0;
    if (s[0] == QLatin1Char('+') || s[0] == QLatin1Char('-')) ++i;
    int digits = 0, dots = 0;
    for (; i < s.size(); ++i) {
        // isDigit() also accepts digits of other scripts, hence the extra ASCII test.
        if (s[i].isDigit() && s[i].unicode() < 128) ++digits;
        else if (s[i] == QLatin1Char('.') && dots == 0) ++dots;
        else return std::nullopt;
    }
    // Refuses a lone sign or dot, such as "-" or ".".
    if (digits == 0) return std::nullopt;
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    const double whole = std::trunc(d);
    // The range is tested after truncation, so "2147483647.9" still passes as INT_MAX while
    // "2147483648" is refused.
    if (whole < double(INT_MIN) || whole > double(INT_MAX)) return std::nullopt;
    return int(whole);
}

QString eq_label_text(int db) {
    return QStringLiteral("%1%2 dB").arg(db < 0 ? QLatin1Char('-') : QLatin1Char('+')).arg(std::abs(db));
}

CurveTheme CurveTheme::active() { return {CC("BG4"), CC("ACCENT2"), CC("TEXT3"), FSMALL()}; }

CurvePicture curve_picture(const QString &curve, int w, const CurveTheme &theme) {
    CurvePicture pic;
    pic.w = w >= 1 ? w : CURVE_PREVIEW_FALLBACK_W;
    pic.h = CURVE_PREVIEW_H;
    pic.ground = theme.ground;
    pic.line = theme.line;
    const std::string name = curve.toStdString();
    pic.points.reserve(CURVE_PREVIEW_POINTS);
    for (int i = 0; i < CURVE_PREVIEW_POINTS; ++i) {
        const double t = i / 100.0;
        const double v = fade_gain(name, t);
        // With a height of 90 the gain spans 84 px: gain 1 lands at y 3, 0.5 at 45 and 0 at 87.
        // The margin keeps the 2 px line clear of the edges.
        pic.points.emplace_back(int(t * pic.w), int((1.0 - v) * (pic.h - 6)) + 3);
    }
    pic.texts.push_back({QPoint(6, 4), QStringLiteral("100%"), theme.font, theme.text});
    pic.texts.push_back({QPoint(6, pic.h - 12), QStringLiteral("0%"), theme.font, theme.text});
    return pic;
}

int backup_count(const QString &dir) {
    QDir d(dir);
    if (!d.exists() || !d.isReadable()) return 0;
    int n = 0;
    // AllEntries takes in folders as well as files, so a folder named "backup_…" is counted too.
    const QStringList names = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        if (name.startsWith(QStringLiteral("backup_"))) ++n;
    return n;
}

AboutFacts about_facts() {
    AboutFacts f;
    const QString no = QStringLiteral("✗");
    if (components().audio) {
        // Both SDL calls report the libraries loaded at run time, whereas the TagLib macros below
        // give the version of the headers compiled against.
        SDL_version sdl;
        SDL_GetVersion(&sdl);
        const SDL_version *mix = Mix_Linked_Version();
        f.audio = QStringLiteral("SDL %1.%2.%3 · SDL_mixer %4.%5.%6")
                      .arg(sdl.major).arg(sdl.minor).arg(sdl.patch)
                      .arg(mix->major).arg(mix->minor).arg(mix->patch);
    } else {
        f.audio = no;
    }
    f.tags = components().tags ? QStringLiteral("TagLib %1.%2.%3 ✓")
                                     .arg(TAGLIB_MAJOR_VERSION).arg(TAGLIB_MINOR_VERSION).arg(TAGLIB_PATCH_VERSION)
                               : no;
    f.images = components().images ? QStringLiteral("Qt QImage (PNG) ✓") : no;
    f.runtime = QStringLiteral("Qt ") + QString::fromLatin1(qVersion());
    f.os = QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::currentCpuArchitecture() +
           QLatin1Char(')');
    return f;
}

}  // namespace dj
