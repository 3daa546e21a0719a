#pragma once
// playback/ holds the widget-free rules and services of a heat: when the fade fires and what
// the countdown shows, seeking and timer rules, the header's warning board, the component
// probe, keep-awake and the desktop media controls. It may use every folder below it but
// none above: no widget and no DJApp; the fade thread itself stays with the engine in audio/.
//
// The rules the tick applies, as pure functions of the position, the fade point and the
// flags: which countdown zone and text to show, what the window title says, whether the
// automatic fade fires, the fade-in ramp and the fade-now pulse. No widgets, no engine:
// the tick reads state, calls these, and writes what they return.
#include <QString>

#include <optional>

namespace dj {

// Seconds before the fade point from which the countdown turns orange.
inline constexpr double FADE_WARN_ZONE = 30.0;
// Appended to every countdown form of the window title.
inline const QString TITLE_SUFFIX = QStringLiteral(" — DJ Tavrel Player");

enum class CountdownZone {
    Far,     // more than 30 s (and more than the alert) before the fade point
    Warn,    // within 30 s
    Alert,   // within countdown_alert seconds
    Passed,  // at or after the fade point
};

CountdownZone countdown_zone(double remaining, double alert);

// A label text with the colour role it is shown in.
struct LabelText {
    QString text;
    QString color_role;
    bool operator==(const LabelText &o) const { return text == o.text && color_role == o.color_role; }
};

// The fade-info label while a track plays: nullopt while a fade-out runs (the label keeps
// what it shows); an empty text once the fade point has passed.
std::optional<LabelText> fade_info_playing(double remaining, double fade_point, double alert, bool fading);
// The fade-info label while paused: the pause sign and the fade point, only while the fade
// point is still ahead and no fade-out runs.
std::optional<LabelText> fade_info_paused(double remaining, double fade_point, bool fading);

// With the automatic fade-out switched off nothing counts down to the fade point: the
// fade-info label says it is off, and the window title names the track without a time.
LabelText fade_info_auto_off();
QString auto_off_title(const QString &track_name);

// "Fade-out at 01:30": the duration label and the far-zone countdown.
QString fade_at_text(double fade_point);

// The window title while a track plays unpaused: the countdown before the fade point,
// the percentage form while fading (mixer_volume unset when the mixer could not say),
// nullopt when the title is to stay as it is.
std::optional<QString> playing_title(double remaining, bool fading, const QString &track_name,
                                     std::optional<double> mixer_volume, double slider_volume);

// The automatic fade fires on the first tick at or after the fade point.
bool should_auto_fade(double position, double fade_point, bool fade_triggered, bool fading,
                      bool fade_out_enabled);

// One step of the fade-in ramp: the mixer volume to set and whether the ramp goes on.
struct FadeInStep {
    double volume;
    bool still_active;
};
FadeInStep fade_in_step(double elapsed, double fade_in_duration, double slider_volume);

// Background of the fade-now button: a pulse of "#ff6600" and RED every third of a second
// while fading, ACCENT while playing, BG4 otherwise. Returns a colour, not a role.
QString fade_now_color(bool fading, bool playing_unpaused, double wall_seconds);

// The peak marker of the level meter: it follows the level up at once, holds for
// PEAK_HOLD_TICKS ticks after the last rise, then falls by PEAK_FALL per tick.
inline constexpr int PEAK_HOLD_TICKS = 14;
inline constexpr double PEAK_FALL = 0.011;
struct PeakHold {
    double peak;
    int hold;  // ticks left before the peak starts to fall
    bool operator==(const PeakHold &o) const { return peak == o.peak && hold == o.hold; }
};
PeakHold peak_hold_step(double level, PeakHold previous);

// The engine watchdog: a position that moved less than WATCHDOG_MOVEMENT seconds since
// the previous tick is still; the check runs on the (WATCHDOG_PATIENCE + 1)-th still
// tick in a row, and the count starts again.
inline constexpr double WATCHDOG_MOVEMENT = 0.05;
inline constexpr int WATCHDOG_PATIENCE = 30;
struct WatchdogStep {
    int still_ticks;    // the new count
    bool check_health;  // this tick runs the health check
};
WatchdogStep watchdog_step(double position, double last_position, int still_ticks);
// What the status label and the watchdog label show after an emergency re-open.
LabelText watchdog_status(bool reopened);
LabelText watchdog_badge(int reopen_count, bool reopened);

// A stream that ran out more than ENDED_EARLY_MARGIN seconds before the length its file
// states ended early: the file holds less than it says (cut short or damaged). The margin
// covers a tick's lateness and lengths that are estimates.
inline constexpr double ENDED_EARLY_MARGIN = 2.0;
bool ended_early(double reached, std::optional<double> length);
// "m:ss", minutes unpadded, to the nearest second ("0:54"): positions in the early-end
// warning, where the end heard lies within a buffer of the one the mixer reports.
QString short_clock(double seconds);
// The early-end warning: the track's name and "ended at 0:54 of 3:00", in the current
// language.
QString ended_early_text(const QString &name, double reached, double length);

// Fade point from the manual boxes: nullopt unless both are whole numbers and the total
// is at least five seconds.
std::optional<double> manual_fade_point(const QString &minutes, const QString &seconds);
inline constexpr double MIN_FADE_POINT = 5.0;

}  // namespace dj
