/*
 * Turns positions, flags and levels into the texts, colours and decisions of the playback tick.
 * Nothing is remembered between calls: the peak marker and the watchdog take their previous state
 * as an argument and return the next one, which the caller must keep and pass back. countdown_zone
 * sorts the remaining time into a zone, and fade_info_playing words that zone. Labels carry the
 * name of a colour role, while fade_now_color returns a finished colour.
 */
#include "playback/fade_rules.h"

#include "core/i18n.h"
#include "core/theme.h"

#include <algorithm>
#include <cmath>

namespace dj {

CountdownZone countdown_zone(double remaining, double alert) {
    // Written as a negation so that a NaN counts as Passed. The alert test comes before the warn
    // test, so an alert longer than 30 s wins: with alert 45, 40 s left is Alert, while with alert
    // 10, 25 s left is Warn.
    if (!(remaining > 0)) return CountdownZone::Passed;
    if (remaining <= alert) return CountdownZone::Alert;
    if (remaining <= FADE_WARN_ZONE) return CountdownZone::Warn;
    return CountdownZone::Far;
}

QString fade_at_text(double fade_point) { return T("fade_at") + QLatin1Char(' ') + fmt_time(fade_point); }

static QString seconds_left(double remaining) {
    // Rounds to the nearest second, so the last half second before the fade point reads 0.
    return QString::number((long long)std::llround(remaining)) + T("fade_in_sec");
}

std::optional<LabelText> fade_info_playing(double remaining, double fade_point, double alert, bool fading) {
    if (fading) return std::nullopt;
    switch (countdown_zone(remaining, alert)) {
    case CountdownZone::Alert:
        return LabelText{T("fade_urgent") + QLatin1Char(' ') + seconds_left(remaining), QStringLiteral("RED")};
    case CountdownZone::Warn:
        return LabelText{T("fade_warn") + QLatin1Char(' ') + seconds_left(remaining), QStringLiteral("ORANGE")};
    case CountdownZone::Far:
        return LabelText{fade_at_text(fade_point), QStringLiteral("TEXT3")};
    case CountdownZone::Passed:
        break;
    }
    return LabelText{QString(), QStringLiteral("TEXT3")};
}

std::optional<LabelText> fade_info_paused(double remaining, double fade_point, bool fading) {
    if (fading || !(remaining > 0)) return std::nullopt;
    return LabelText{QStringLiteral("[⏸]  ") + fade_at_text(fade_point), QStringLiteral("TEXT3")};
}

LabelText fade_info_auto_off() { return LabelText{T("fade_auto_off"), QStringLiteral("TEXT3")}; }

QString auto_off_title(const QString &track_name) { return track_name + TITLE_SUFFIX; }

std::optional<QString> playing_title(double remaining, bool fading, const QString &track_name,
                                     std::optional<double> mixer_volume, double slider_volume) {
    if (remaining > 0 && !fading)
        return QStringLiteral("[%1] ").arg(fmt_time(remaining)) + track_name + TITLE_SUFFIX;
    if (!fading) return std::nullopt;
    if (!mixer_volume || !std::isfinite(*mixer_volume)) return QStringLiteral("[FADE] ") + track_name + TITLE_SUFFIX;
    // The percentage is relative to the slider: mixer 0.4 with slider 0.8 shows 50%. The floor of
    // 0.01 avoids dividing by zero when the slider is at the bottom, and the clamp keeps the cast
    // to an integer in range.
    const double m = std::max(slider_volume, 0.01);
    const double pct = std::clamp(*mixer_volume / m * 100.0, -1e9, 1e9);
    return QStringLiteral("[FADE %1%] ").arg((long long)std::trunc(pct)) + track_name + TITLE_SUFFIX;
}

bool should_auto_fade(double position, double fade_point, bool fade_triggered, bool fading,
                      bool fade_out_enabled) {
    // The position stays past the fade point on later ticks, so fade_triggered is what keeps the
    // fade from firing again once `fading` is false.
    return position >= fade_point && !fade_triggered && !fading && fade_out_enabled;
}

FadeInStep fade_in_step(double elapsed, double fade_in_duration, double slider_volume) {
    if (elapsed < fade_in_duration) {
        // Halfway through a 3 s ramp with the slider at 0.8 the volume is 0.4. A zero duration
        // skips this branch and gives the slider volume at once; the floor of 0.1 keeps the
        // divisor from getting tiny for very short ramps.
        const double ratio = elapsed / std::max(fade_in_duration, 0.1);
        return {std::max(0.0, slider_volume * std::min(ratio, 1.0)), true};
    }
    return {slider_volume, false};
}

QString fade_now_color(bool fading, bool playing_unpaused, double wall_seconds) {
    if (fading) {
        // Three phases a second: 10.0 s gives phase 30, orange, and 10.4 s gives phase 31, RED.
        const long long phase = (long long)std::floor(wall_seconds * 3.0);
        return phase % 2 == 0 ? QStringLiteral("#ff6600") : C(QStringLiteral("RED"));
    }
    return C(playing_unpaused ? QStringLiteral("ACCENT") : QStringLiteral("BG4"));
}

std::optional<double> manual_fade_point(const QString &minutes, const QString &seconds) {
    bool ok_m = false, ok_s = false;
    const int m = minutes.trimmed().toInt(&ok_m, 10);
    const int s = seconds.trimmed().toInt(&ok_s, 10);
    if (!ok_m || !ok_s) return std::nullopt;
    // Added up as long long so that a large minute count cannot overflow. Seconds above 59 are
    // accepted: 0 and 90 give the same 90 s as 1 and 30.
    const long long total = (long long)m * 60 + s;
    if (total < (long long)MIN_FADE_POINT) return std::nullopt;
    return double(total);
}

PeakHold peak_hold_step(double level, PeakHold previous) {
    // A level equal to the peak also renews the hold. After a peak of 0.8 and then silence, 14
    // ticks stay at 0.8 and the 15th gives 0.789.
    if (level >= previous.peak) return {level, PEAK_HOLD_TICKS};
    if (previous.hold > 0) return {previous.peak, previous.hold - 1};
    return {std::max(0.0, previous.peak - PEAK_FALL), 0};
}

WatchdogStep watchdog_step(double position, double last_position, int still_ticks) {
    // A NaN position counts as moved: it says nothing about a stalled clock.
    if (!(std::abs(position - last_position) < WATCHDOG_MOVEMENT)) return {0, false};
    // The count restarts along with the check, so a clock that stays stalled is checked again only
    // after another 31 still ticks.
    if (++still_ticks > WATCHDOG_PATIENCE) return {0, true};
    return {still_ticks, false};
}

bool ended_early(double reached, std::optional<double> length) {
    // With a length of 180 s, 54 s reached is early and 178.5 s is not. An unknown or non-finite
    // length never counts as early.
    return length && std::isfinite(*length) && std::isfinite(reached) && reached < *length - ENDED_EARLY_MARGIN;
}

QString short_clock(double seconds) {
    // Rounding comes before the split into minutes, so 59.6 s reads 1:00 and not 0:60. Negative
    // and NaN input give 0:00, and the cap keeps llround within range.
    const long long total = seconds > 0 ? std::llround(std::min(seconds, 1e12)) : 0;
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString ended_early_text(const QString &name, double reached, double length) {
    // All three values go into one arg() call, which fills the places in a single pass; with
    // chained calls, a track name containing "%2" would be filled in as well.
    return T("ended_early").arg(name, short_clock(reached), short_clock(length));
}

LabelText watchdog_status(bool reopened) {
    return {QStringLiteral("⚠ ") + (reopened ? QStringLiteral("✓ Moteur relancé") : QStringLiteral("✗ Erreur moteur")),
            reopened ? QStringLiteral("ORANGE") : QStringLiteral("RED")};
}

LabelText watchdog_badge(int reopen_count, bool reopened) {
    return {QStringLiteral("⚠") + QString::number(reopen_count),
            reopened ? QStringLiteral("ORANGE") : QStringLiteral("RED")};
}

}  // namespace dj
