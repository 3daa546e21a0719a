// The fade point and the 100 ms tick that drives the countdowns and the automatic fade.
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "library/annotations.h"
#include "playback/fade_rules.h"
#include "ui/dialogs.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QDateTime>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>

#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

namespace dj {

namespace {

// Ten updates a second: only touch the label when what it shows changes, since every
// restyle re-polishes it. Its card's ground and padding stay as the panel made them.
void show_fade_info(QLabel *label, const LabelText &info) {
    if (!label) return;
    if (label->text() != info.text) label->setText(info.text);
    const QString sheet = ui::colors(C(info.color_role), C("BG2"), QStringLiteral("2px 0"));
    if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
}

}  // namespace

void DJApp::_set_dur(double seconds) {
    fade_target = seconds;
    _fade_triggered = false;  // so the automatic fade can fire again for the playing track
    if (lbl_dur) lbl_dur->setText(fade_at_text(seconds));
    cfg["fade_target"] = seconds;
    _save_cfg();
}

void DJApp::_apply_dur() {
    const std::optional<double> total =
        (e_min && e_sec) ? manual_fade_point(e_min->cleanText(), e_sec->cleanText()) : std::nullopt;
    if (!total) {
        dialogs().error(this, T("error"), QStringLiteral("Temps minimum : 0:05 / Min: 0:05"));
        return;
    }
    _set_dur(*total);
}

void DJApp::_set_mixer_volume(double v) {
    // While a fade runs its thread owns the mixer's volume.
    if (!engine || !engine->ready() || engine->_is_fading()) return;
    engine->set_mixer_level(v);
}

std::optional<double> DJApp::_mixer_volume() const {
    // On the slider's scale: a matched track's fade still counts down from 100 %.
    if (!engine) return std::nullopt;
    return engine->mixer_level();
}

void DJApp::_start_tick() {
    if (!tick_timer) {
        tick_timer = new QTimer(this);
        tick_timer->setTimerType(Qt::PreciseTimer);
        // Each tick schedules the next when it ends, so a tick held up (by a message box
        // of its own, say) never has another run inside it or pile up behind it.
        tick_timer->setSingleShot(true);
        tick_timer->setInterval(100);
        connect(tick_timer, &QTimer::timeout, this, &DJApp::_tick);
    }
    _tick();
}

void DJApp::_tick() {
    if (closed_) return;
    const double countdown_alert = cfg_double(cfg, "countdown_alert", 0.0, 1e6);
    const bool fade_out_enabled = cfg_bool(cfg, "fade_out_enabled");
    _tick_event_countdown();
    // First of all: a lost output device is replaced before anything asks the engine.
    _tick_device();
    // Then a file that has run out: this tick already shows the track ended.
    _tick_stream_end();
    // Before the engine is asked: a sleep timer that fires here has started its fade-out,
    // and the rest of this tick already shows it.
    _tick_sleep();
    const bool active = engine && engine->is_active();
    const bool paused = active && engine->is_paused();

    // While the DJ drags on the progress canvas, the drag owns the time and the progress.
    if (active && paused && !_seeking) {
        _tick_show_paused();
    } else if (active && !paused && !_seeking) {
        // None after a jump back to A: the position read before it is stale, so the
        // automatic fade waits for the next tick to see where the track now stands.
        if (const std::optional<double> pos = _tick_show_playing(countdown_alert))
            _tick_auto_fade(*pos, fade_out_enabled);
    }
    _tick_fade_now_pulse(active, paused);
    _refresh_row_marks();
    _tick_level_meter();
    _tick_watchdog();
    _tick_autosave();
    _tick_fade_in_ramp(active);
    _tick_media_controls();
    if (tick_timer) tick_timer->start();
}

void DJApp::_tick_time_and_progress(double pos, const TrackPtr &track) {
    const std::optional<double> dur = track ? track->duration() : std::nullopt;
    const QString text = fmt_time(pos) + QStringLiteral("  /  ") + fmt_time(dur);
    if (lbl_time && lbl_time->text() != text) lbl_time->setText(text);
    _draw_progress(dur && *dur > 0 ? pos / *dur : 0.0);
}

void DJApp::_tick_show_paused() {
    const double pos = engine->get_pos();
    _tick_time_and_progress(pos, _current_track());
    if (!cfg_bool(cfg, "fade_out_enabled") && !_fading)
        show_fade_info(lbl_fade_info, fade_info_auto_off());
    else if (const auto info = fade_info_paused(fade_target - pos, fade_target, _fading))
        show_fade_info(lbl_fade_info, *info);
}

std::optional<double> DJApp::_tick_show_playing(double countdown_alert) {
    const double pos = engine->get_pos();
    const TrackPtr track = _current_track();
    _tick_time_and_progress(pos, track);

    const double remaining = fade_target - pos;
    const QString name = track ? shown_text(track->name()) : QStringLiteral("…");
    const std::optional<double> mixer = _fading ? _mixer_volume() : std::nullopt;
    // A fade the DJ forces still shows its own forms while the automatic one is off.
    const bool auto_off = !cfg_bool(cfg, "fade_out_enabled") && !_fading;
    const std::optional<QString> title =
        auto_off ? std::optional(auto_off_title(name)) : playing_title(remaining, _fading, name, mixer, vol_value());
    if (title && windowTitle() != *title) setWindowTitle(*title);
    const bool jumped = _tick_ab_jump(pos);
    // A refused jump that cost the track its stream has ended it and cleared the countdown.
    if (jumped && !engine->is_active()) return std::nullopt;
    if (auto_off)
        show_fade_info(lbl_fade_info, fade_info_auto_off());
    else if (const auto info = fade_info_playing(remaining, fade_target, countdown_alert, _fading))
        show_fade_info(lbl_fade_info, *info);
    if (jumped) return std::nullopt;
    return pos;
}

void DJApp::_tick_auto_fade(double pos, bool fade_out_enabled) {
    if (!should_auto_fade(pos, fade_target, _fade_triggered, _fading, fade_out_enabled)) return;
    _fade_triggered = true;
    _do_fade();
}

void DJApp::_tick_fade_now_pulse(bool active, bool paused) {
    if (!btn_fade_now) return;
    const double wall = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const QString bg = fade_now_color(_fading, active && !paused, wall);
    if (btn_fade_now->base_color() != bg) btn_fade_now->set_bg(bg);
}

void DJApp::_tick_level_meter() {
    const double level = engine ? engine->get_vu() : 0.0;
    const PeakHold peak = peak_hold_step(level, {_vu_peak, _vu_peak_hold});
    _vu_peak = peak.peak;
    _vu_peak_hold = peak.hold;
    if (cfg_bool(cfg, "show_vu"))
        _draw_vu(level);
    else
        _draw_vu_off();
}

void DJApp::_tick_watchdog() {
    // Asked afresh: the steps before may have stopped or paused the track.
    if (!engine || !engine->is_active() || engine->is_paused()) return;
    const double pos = engine->get_pos();
    const WatchdogStep step = watchdog_step(pos, _last_known_pos, _pos_unchanged_ticks);
    _pos_unchanged_ticks = step.still_ticks;
    _last_known_pos = pos;
    if (!step.check_health || engine->health_check()) return;
    ++_watchdog_errors;
    // The engine puts the track back and carries its fade on; a re-open that fails gives
    // the track up, and its fade ends here, before the error is shown (the fade's own
    // completion, posted meanwhile, then belongs to an older generation and does nothing).
    const bool reopened = engine->emergency_reinit(cfg);
    if (!reopened && _fading) _finish_fade(++_fade_gen);
    _report_engine_reopen(reopened);
    _show_device_warning();
}

void DJApp::_tick_stream_end() {
    if (!engine) return;
    if (const std::optional<double> reached = engine->poll_end()) _end_track(*reached);
}

void DJApp::_report_engine_reopen(bool reopened) {
    const LabelText status = watchdog_status(reopened);
    set_status(status.text, status.color_role);
    if (lbl_watchdog) {
        const LabelText badge = watchdog_badge(_watchdog_errors, reopened);
        lbl_watchdog->setText(badge.text);
        lbl_watchdog->setStyleSheet(ui::colors(C(badge.color_role), C("BG2")));
    }
}

void DJApp::_tick_device() {
    if (!engine) return;
    const AudioEngine::DeviceChange change = engine->poll_device();
    // Every re-open may have found the chosen device refusing, or working again.
    if (change != AudioEngine::DeviceChange::none) _show_device_warning();
    switch (change) {
    case AudioEngine::DeviceChange::recovered:
        ++_watchdog_errors;
        _report_engine_reopen(true);
        break;
    case AudioEngine::DeviceChange::failed:
        ++_watchdog_errors;
        _report_engine_reopen(false);
        break;
    case AudioEngine::DeviceChange::came_back:
        // The same loss, now repaired: counted when it happened.
        _report_engine_reopen(true);
        break;
    case AudioEngine::DeviceChange::none:
    case AudioEngine::DeviceChange::moved_back:
        break;
    }
}

void DJApp::_tick_autosave() {
    if (++_autosave_counter < 1200) return;
    _autosave_counter = 0;
    // A setlist never saved under a name is not saved by itself.
    if (!_setlist_dirty || !_current_setlist || _autosaving) return;
    _autosaving = true;
    // Saved just after this tick, once the next one is scheduled, so the write never holds
    // up the countdown or the automatic fade.
    QTimer::singleShot(0, this, [this] {
        _autosaving = false;  // set again while the write is handed over
        if (_setlist_dirty && _current_setlist) _do_save(*_current_setlist, true);
    });
}

void DJApp::_tick_fade_in_ramp(bool active) {
    if (!_fade_in_active || !active) return;
    const FadeInStep step = fade_in_step(engine->get_pos(), _fade_in_duration, vol_value());
    _set_mixer_volume(step.volume);
    _fade_in_active = step.still_active;
}

}  // namespace dj
