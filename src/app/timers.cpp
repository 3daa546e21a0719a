// The event countdown in the header, the sleep timer that fades the music out once its
// minutes have passed, and the session reset that clears what belongs to one event.
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "playback/timer_rules.h"
#include "ui/dialogs.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QLabel>

namespace dj {

namespace {

// Ten times a second: only touch the label when what it shows changes.
void show_on_header(QLabel *label, const QString &text, const QString &color_role) {
    if (!label) return;
    if (label->text() != text) label->setText(text);
    const QString sheet = ui::colors(C(color_role), C("BG2"));
    if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
}

}  // namespace

void DJApp::_connect_timers() {
    if (ClickLabel *timer = _event_timer_click()) {
        connect(timer, &ClickLabel::clicked, this, [this] { _toggle_event_timer(); });
        connect(timer, &ClickLabel::right_clicked, this, [this] { _toggle_event_timer(); });
    }
    if (btn_reset) connect(btn_reset, &QPushButton::clicked, this, [this] { _reset_session(); });
}

void DJApp::_toggle_event_timer() {
    if (!_event_running) {
        if (!_event_start) _event_start = _now();
        _event_running = true;
    } else {
        // Only the display stops: the start stays, so the time stopped is counted too.
        _event_running = false;
    }
    _session_changed();
    // The text stays until the next tick; only the colour says it runs or stands.
    if (lbl_event_timer)
        show_on_header(lbl_event_timer, lbl_event_timer->text(),
                       _event_running ? QStringLiteral("GREEN") : QStringLiteral("ORANGE"));
}

void DJApp::_reset_event_timer() {
    _event_start.reset();
    _event_running = false;
    _session_changed();
    show_on_header(lbl_event_timer, T("event_timer"), QStringLiteral("TEXT3"));
}

void DJApp::_tick_event_countdown() {
    if (!_event_running || !_event_start) return;
    // Read afresh every tick, so a new length from the settings shows at once.
    const int minutes = cfg_int(cfg, "event_duration", EVENT_DURATION_MIN, EVENT_DURATION_MAX);
    const EventCountdownStep step = event_countdown_step(_now() - *_event_start, minutes);
    show_on_header(lbl_event_timer, step.label.text, step.label.color_role);
    if (step.finished) {
        _event_running = false;
        _session_changed();
    }
}

void DJApp::_show_event_countdown() {
    if (!_event_start) {
        show_on_header(lbl_event_timer, T("event_timer"), QStringLiteral("TEXT3"));
        return;
    }
    const int minutes = cfg_int(cfg, "event_duration", EVENT_DURATION_MIN, EVENT_DURATION_MAX);
    const EventCountdownStep step = event_countdown_step(_now() - *_event_start, minutes);
    // Stopped, it shows where it stands in the colour a click to stop gives it.
    show_on_header(lbl_event_timer, step.label.text,
                   _event_running || step.finished ? step.label.color_role : QStringLiteral("ORANGE"));
    if (step.finished) _event_running = false;
}

void DJApp::_init_sleep_timer() {
    const int minutes = cfg_int(cfg, "sleep_timer_min", SLEEP_MINUTES_MIN, SLEEP_MINUTES_MAX);
    if (minutes <= 0) return;  // an armed timer keeps running
    _sleep_end = _now() + minutes * 60.0;
    if (lbl_sleep) lbl_sleep->setText(sleep_armed_text(minutes));
}

void DJApp::_tick_sleep() {
    if (!_sleep_end) return;
    const double remaining = *_sleep_end - _now();
    if (remaining > 0.0) {
        const QString text = sleep_remaining_text(remaining);
        if (lbl_sleep && lbl_sleep->text() != text) lbl_sleep->setText(text);
        return;
    }
    // Fires once. A fade-out already running carries on as it is; _do_fade leaves it be.
    _sleep_end.reset();
    if (lbl_sleep) lbl_sleep->clear();
    if (engine && engine->is_active()) _do_fade();
}

void DJApp::_reset_session() {
    if (!dialogs().ask_yes_no(this, T("reset_confirm"), T("reset_msg"), Answer::no)) return;
    _history.clear();
    _session_changed();
    _cues.clear();
    _update_cue_display();
    _ab_clear();
    _reset_event_timer();
}

}  // namespace dj
