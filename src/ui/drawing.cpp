/*
 * Turns playback and meter values into lists of shapes, with no drawing state kept between calls.
 * Unusable numbers are replaced or skipped before they reach a position, and positions are rounded
 * down to whole pixels. Shapes are appended in painting order, so what comes later covers what
 * came before, and rectangles go through add_rect, which drops empty ones. The level overloads
 * without a theme read the active one on each call.
 */
#include "ui/drawing.h"

#include "core/theme.h"

#include <algorithm>
#include <cmath>

namespace dj {

namespace {

// Floor to a whole pixel. Inputs come from audio files and the configuration, so a
// non-number counts as 0 and huge values are held far off the canvas instead of
// overflowing the conversion.
int floor_px(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::floor(std::clamp(v, -1e6, 1e6)));
}

// Shapes with no area would paint nothing; leaving them out keeps the list short on a
// canvas narrower than the waveform.
void add_rect(Shapes &out, int x0, int y0, int x1, int y1, const QColor &c) {
    if (x1 > x0 && y1 > y0) out.push_back(Shape::rect(x0, y0, x1, y1, c));
}

constexpr int WAVE_FOOT = 7;  // pixels under the waveform kept for the strip and knob

// Needs in.waveform to be non-null; progress_shapes checks that first. Neighbouring bars share an
// edge, so they tile the width without gaps: 3 values on 10 pixels give edges 0, 3, 6 and 10.
void add_waveform(Shapes &out, const ProgressInput &in, double ratio) {
    const std::vector<double> &values = *in.waveform;
    const long long n = static_cast<long long>(values.size());
    const int u = in.h - WAVE_FOOT;
    for (long long i = 0; i < n; ++i) {
        // Integer division is the exact floor of i·w/n for these non-negative terms.
        const int left = static_cast<int>(i * in.w / n);
        const int right = static_cast<int>((i + 1) * in.w / n);
        // With more values than pixels many bars have no width: 400 values on 100 pixels leave
        // only every fourth one, i = 3, 7 and so on, to be drawn.
        if (right <= left) continue;
        const double a = std::isnan(values[i]) ? 0.0 : std::clamp(values[i], 0.0, 1.0);
        const int b = std::max(2, floor_px(a * u));
        const int top = floor_px((u - b) / 2.0);
        const bool played = static_cast<double>(i) / static_cast<double>(n) <= ratio;
        add_rect(out, left, top, right, top + b, played ? in.theme.played : in.theme.unplayed);
    }
}

void add_markers(Shapes &out, const ProgressInput &in) {
    if (!in.duration || !std::isfinite(*in.duration) || *in.duration <= 0) return;
    const double d = *in.duration;
    const ProgressTheme &t = in.theme;
    auto marker = [&](std::optional<double> seconds, const QColor &c, const QString &letter, int letter_top) {
        if (!seconds || !std::isfinite(*seconds)) return;
        // A time past the end is held at the right edge. With w = 500 and d = 200, a cue at 50 s
        // gives x = 125 and fills columns 124 and 125.
        const int x = floor_px(in.w * std::min(*seconds / d, 1.0));
        add_rect(out, x - 1, 0, x + 1, in.h, c);
        if (!letter.isEmpty()) out.push_back(Shape::label(QPoint(x, letter_top), letter, t.letters, c));
    };
    marker(in.a, t.a_point, QStringLiteral("A"), 1);
    marker(in.b, t.b_point, QStringLiteral("B"), 1);
    for (const std::optional<double> &cue : in.cues) marker(cue, t.cue, QString(), 0);
    marker(in.fade_point, t.fade_point, QStringLiteral("▼"), 0);
}

struct SegmentColours {
    QColor lit, highlight, unlit;
};

// f is the right end of a segment as a share of the meter, not the level. Of 44 segments the first
// 24 fall in the first band, the next 8 in the second, then 6 and 6; 33/44 is exactly 0.75 and so
// opens the third.
const SegmentColours &segment_colours(double f) {
    static const SegmentColours bands[4] = {
        {QColor("#00c060"), QColor(lighten("#00c060", 40)), QColor("#003318")},
        {QColor("#90d000"), QColor(lighten("#90d000", 40)), QColor("#2a3800")},
        {QColor("#f0a000"), QColor(lighten("#f0a000", 40)), QColor("#3a2600")},
        {QColor("#ff3030"), QColor(lighten("#ff3030", 40)), QColor("#3a0808")},
    };
    if (f < 0.55) return bands[0];
    if (f < 0.75) return bands[1];
    if (f < 0.88) return bands[2];
    return bands[3];
}

DbLabel db_label(double level, const LevelTheme &t) {
    // Written as a negation so that a NaN level also lands here, and the logarithm never sees zero
    // or less. Above the limit, 0.5 reads -6.0 dB.
    if (!(level > 0.01)) return {QStringLiteral("–∞"), t.db_none};
    const QString text = QString::asprintf("%+.1f dB", 20.0 * std::log10(level));
    if (level > 0.88) return {text, QColor("#ff3030")};
    if (level > 0.75) return {text, QColor("#f0a000")};
    return {text, t.db_normal};
}

}  // namespace

ProgressTheme ProgressTheme::active() {
    const QString accent = C("ACCENT");
    // Values are matched to the fields by position, and nearly all are colours, so a change of
    // order in the struct would still compile but swap colours on screen.
    return {CC("BG3"),    QColor(darken(accent, 55)), QColor(lighten(accent, 15)), QColor(accent), CC("RED"),
            CC("ACCENT2"), CC("GREEN"), CC("RED"), CC("YELLOW"), CC("ORANGE"), FSMALL()};
}

Shapes progress_shapes(const ProgressInput &in) {
    Shapes out;
    if (in.w < 2) return out;
    const double ratio = std::isnan(in.ratio) ? 0.0 : in.ratio;
    const bool waveform = in.show_waveform && in.waveform && !in.waveform->empty();
    out.reserve(3 + (waveform ? in.waveform->size() : 0) + 16);

    add_rect(out, 0, 0, in.w, in.h, in.theme.ground);
    if (waveform) add_waveform(out, in, ratio);
    add_markers(out, in);

    const double r = std::clamp(ratio, 0.0, 1.0);
    const int filled = floor_px(in.w * r);
    if (filled > 0) add_rect(out, 0, in.h - 5, filled, in.h, in.fading ? in.theme.strip_fading : in.theme.strip);
    // The knob hangs 2 pixels below the canvas; painting cuts that part off.
    out.push_back(Shape::ellipse(filled - 6, in.h - 14, filled + 6, in.h + 2, in.theme.knob));
    return out;
}

LevelTheme LevelTheme::active() { return {CC("BG3"), CC("TEXT3"), CC("TEXT2"), CC("TEXT3"), CC("BG4")}; }

LevelPicture level_shapes(int w, int h, double level, double peak, const LevelTheme &theme) {
    LevelPicture pic;
    if (w < 2) return pic;
    if (!std::isfinite(level)) level = 0.0;
    Shapes &out = pic.shapes;
    out.reserve(1 + 2 * LEVEL_SEGMENTS + 1 + 6);

    add_rect(out, 0, 0, w, h, theme.ground);

    // At w = 307, s is 6 and segments start every 7 pixels, the last ending at 307. Below w = 87,
    // s is under 1, so x1 never exceeds x0 and add_rect drops the segments.
    const double s = (w - (LEVEL_SEGMENTS - 1)) / double(LEVEL_SEGMENTS);  // 1-pixel gaps between segments
    for (int i = 0; i < LEVEL_SEGMENTS; ++i) {
        const double f = (i + 1) / double(LEVEL_SEGMENTS);
        const int x0 = floor_px(i * (s + 1));
        const int x1 = floor_px(x0 + s);
        const SegmentColours &c = segment_colours(f);
        if (f <= level) {
            add_rect(out, x0, 2, x1, h - 5, c.lit);
            add_rect(out, x0, 2, x1, 6, c.highlight);
        } else {
            add_rect(out, x0, 3, x1, h - 4, c.unlit);
        }
    }

    if (peak > 0.01) {
        const int p = floor_px(peak * w);
        add_rect(out, std::max(0, p - 1), 1, std::min(w, p + 1), h - 1, QColor(Qt::white));
    }

    for (double f : {0.0, 0.2, 0.5, 0.7, 0.87, 1.0}) {
        const int x = floor_px(f * w);
        out.push_back(Shape::line(QPoint(x, h - 4), QPoint(x, h), theme.tick));
    }

    pic.label = db_label(level, theme);
    return pic;
}

LevelPicture level_shapes(int w, int h, double level, double peak) {
    return level_shapes(w, h, level, peak, LevelTheme::active());
}

LevelPicture level_off_picture(int w, int h, const LevelTheme &theme) {
    LevelPicture pic;
    add_rect(pic.shapes, 0, 0, w, h, theme.off_ground);
    // An empty text, unlike a missing label, clears the old readout.
    pic.label = DbLabel{QString(), theme.db_none};
    return pic;
}

LevelPicture level_off_picture(int w, int h) { return level_off_picture(w, h, LevelTheme::active()); }

}  // namespace dj
