#pragma once
// Rules of seeking, cue points and the A-B loop that need no window.
#include "core/theme.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>

namespace dj {

// Pointer x on a canvas `width` pixels wide, as a fraction of the track: 0..1.
inline double seek_fraction(double x, int width) {
    const double f = x / double(std::max(width, 1));
    return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
}

// "A-B: " + A + " → " + B, each through fmt_time, or "—" when not set.
inline QString ab_label_text(std::optional<double> a, std::optional<double> b) {
    const auto point = [](std::optional<double> p) { return p ? fmt_time(*p) : QStringLiteral("—"); };
    return QStringLiteral("A-B: ") + point(a) + QStringLiteral(" → ") + point(b);
}

// The loop jumps back to A once the position reaches B. Marks out of order (B at or
// before A) never jump: seeking to A would land at or past B again on the next tick.
inline bool ab_should_jump(bool loop_on, std::optional<double> a, std::optional<double> b, double pos) {
    return loop_on && a && b && *b > *a && pos >= *b;
}

}  // namespace dj
