#include "playback/timer_rules.h"

#include "core/i18n.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace dj {

namespace {

// Minutes zero-padded to at least two digits, a colon and two-digit seconds, from a time
// cut to whole seconds (never below zero).
QString minutes_seconds(double seconds) {
    const long long whole = std::isfinite(seconds) ? std::max(0LL, (long long)std::floor(seconds)) : 0LL;
    return QStringLiteral("%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QString event_countdown_text(double remaining) {
    return QStringLiteral("⏱  ") + minutes_seconds(remaining);
}

EventCountdownStep event_countdown_step(double elapsed, int duration_minutes) {
    const double remaining = std::max(0.0, duration_minutes * 60.0 - elapsed);
    if (remaining <= 0.0) return {{QStringLiteral("⏱  FIN / END"), QStringLiteral("RED")}, true};
    return {{event_countdown_text(remaining), QStringLiteral("GREEN")}, false};
}

QString sleep_armed_text(int minutes) {
    return T("sleep_active") + QStringLiteral(" %1min").arg(minutes);
}

QString sleep_remaining_text(double remaining) {
    return T("sleep_active") + QLatin1Char(' ') + minutes_seconds(remaining);
}

}  // namespace dj
