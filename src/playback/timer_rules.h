#pragma once
// The rules of the event countdown and the sleep timer, as pure functions of the clock
// readings and the record's minutes: what their labels say and when they end. Both run
// on the monotonic clock, so a change of the computer's time of day moves neither.
#include "playback/fade_rules.h"

#include <QString>

namespace dj {

// Seconds on the monotonic clock from an arbitrary origin; only differences mean anything.
double monotonic_seconds();

// Limits for the record's minutes; a hand-edited value outside them is taken as the default.
inline constexpr int EVENT_DURATION_MIN = 10, EVENT_DURATION_MAX = 600;
inline constexpr int SLEEP_MINUTES_MIN = 0, SLEEP_MINUTES_MAX = 180;

// The event countdown as the tick shows it `elapsed` seconds after its start.
struct EventCountdownStep {
    LabelText label;
    bool finished = false;  // the time is up: the countdown stops for good
};
EventCountdownStep event_countdown_step(double elapsed, int duration_minutes);

// "⏱  " + whole minutes (at least two digits) + ":" + two-digit seconds, from the
// remaining time cut to whole seconds.
QString event_countdown_text(double remaining);

// The sleep label just after arming: the sleep text, a blank, then e.g. "30min".
QString sleep_armed_text(int minutes);
// The sleep label while it counts down: the sleep text, a blank, then "mm:ss".
QString sleep_remaining_text(double remaining);

}  // namespace dj
