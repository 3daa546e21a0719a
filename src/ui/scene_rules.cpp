#include "ui/scene_rules.h"

#include "core/i18n.h"
#include "core/theme.h"
#include "library/dances.h"
#include "library/annotations.h"
#include "library/track_entry.h"
#include "playback/fade_rules.h"

#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace dj {

namespace {
const QString VIOLET = QStringLiteral("#7c3aed");
const QString RED = QStringLiteral("#ef4444");
const QString LATIN_RED = QStringLiteral("#f87171");
const QString STANDARD_BLUE = QStringLiteral("#60a5fa");
const QString MARKER_AMBER = QStringLiteral("#f59e0b");
const QString BAR_GROUND = QStringLiteral("#1a1a1a");

// The integer part of a product that may be huge or not a number, kept inside int.
int whole_px(double x) {
    if (!std::isfinite(x)) return x > 0 ? 1 << 30 : 0;
    return int(std::clamp(std::trunc(x), -double(1 << 30), double(1 << 30)));
}
}  // namespace

QString scene_fade_info(double remaining, double alert, bool fading) {
    if (fading) return T("fading");
    const auto seconds = [&] { return QString::number((long long)std::llround(remaining)) + T("fade_in_sec"); };
    if (remaining > 0 && remaining <= alert) return T("fade_urgent") + QLatin1Char(' ') + seconds();
    if (remaining > 0 && remaining <= FADE_WARN_ZONE) return T("fade_warn") + QLatin1Char(' ') + seconds();
    return {};
}

SceneState scene_state_of(const SceneInput &in) {
    SceneState s;
    s.event = in.event;
    s.dancer = shown_text(in.dancer);
    s.pos = fmt_time(in.pos);
    s.fading = in.fading;
    // A fade the DJ starts by hand still shows; without the automatic one nothing counts down.
    if (in.fading || in.fade_out_on) s.fade_info = scene_fade_info(in.fade_point - in.pos, in.alert, in.fading);
    if (!in.track) return s;
    const TrackEntry &t = *in.track;
    // A track whose name is empty still shows the dash rather than an empty title.
    // Cut as every label shows a track's texts: megabytes take seconds to lay out.
    if (!t.name().isEmpty()) s.track = shown_text(t.name());
    s.artist = shown_text(t.artist());
    s.category = shown_text(t.category());
    s.bpm = t.bpm();
    const std::optional<double> d = t.duration();
    if (d && std::isfinite(*d) && *d > 0) {
        s.ratio = in.pos / *d;
        s.fade_ratio = std::min(in.fade_point / *d, 1.0);
    }
    return s;
}

SceneLook scene_look(const SceneState &s) {
    SceneLook look;
    if (is_latin(s.category)) {
        look.style = QStringLiteral("▸ LATIN");
        look.style_color = look.category_color = LATIN_RED;
    } else if (is_standard(s.category)) {
        look.style = QStringLiteral("▸ STANDARD");
        look.style_color = look.category_color = STANDARD_BLUE;
    } else {
        // The style line is empty then; it keeps the colour it was built with.
        look.style_color = QStringLiteral("#888");
        look.category_color = VIOLET;
    }
    look.clock_color = s.fading ? RED : VIOLET;
    if (!s.bpm.isEmpty()) look.tempo = QStringLiteral("♩ ") + s.bpm + QStringLiteral(" BPM");
    return look;
}

namespace {
// The lines of `text` in `font` at most `width` px wide, each without the blanks at its ends.
QStringList wrapped_lines(const QString &text, const QFont &font, int width, QPaintDevice *device) {
    QStringList out;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &para : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(para, font, device);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const QString part = para.mid(line.textStart(), line.textLength()).trimmed();
            if (!part.isEmpty() || out.isEmpty()) out << part;
        }
        layout.endLayout();
    }
    return out;
}
}  // namespace

SceneFit scene_fit_text(const QString &text, const QFont &font, int width, int max_lines, int min_points,
                        QPaintDevice *device) {
    const int base = font.pointSize() > 0 ? font.pointSize() : min_points;
    width = std::max(width, 1);
    QFont f = font;
    QStringList lines;
    int points = base;
    for (;;) {
        f.setPointSize(points);
        lines = wrapped_lines(text, f, width, device);
        if (lines.size() <= std::max(max_lines, 1) || points <= min_points) break;
        // About a tenth smaller each step: a few layouts at most, and no size skipped far.
        points = std::max(min_points, std::min(points - 1, points * 9 / 10));
    }
    return {lines.join(QLatin1Char('\n')), points};
}

Shapes scene_bar_shapes(int w, double ratio, double fade_ratio, bool fading) {
    Shapes shapes;
    if (w <= 0) return shapes;
    const int h = SCENE_BAR_HEIGHT;
    shapes.push_back(Shape::rect(0, 0, w, h, QColor(BAR_GROUND)));
    // Whatever lies beyond the right edge is cut off here, so the shapes are what is seen.
    if (ratio > 0) {
        const int x = std::min(whole_px(w * ratio), w);
        if (x > 0) shapes.push_back(Shape::rect(0, 0, x, h, QColor(fading ? RED : VIOLET)));
    }
    if (fade_ratio > 0) {
        const int x = whole_px(w * fade_ratio);
        const int x0 = std::max(x - 2, 0), x1 = std::min(x + 2, w);
        if (x1 > x0) shapes.push_back(Shape::rect(x0, 0, x1, h, QColor(MARKER_AMBER)));
    }
    return shapes;
}

std::optional<int> scene_screen_index(const std::vector<QRect> &screens, const QRect &main_window) {
    if (screens.empty()) return std::nullopt;
    if (screens.size() == 1) return 0;
    int holder = 0;
    long long best = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        const QRect overlap = screens[i].intersected(main_window);
        const long long area = overlap.isEmpty() ? 0 : (long long)overlap.width() * overlap.height();
        if (area > best) {
            best = area;
            holder = int(i);
        }
    }
    return holder == 0 ? 1 : 0;
}

}  // namespace dj
