// The main window's side of a fade-out: starting it, its completion, auto-next, the end
// of a track whose file ran out by itself, and the two toolbar toggles for the fade-in and
// the automatic fade-out.
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"
#include "library/annotations.h"
#include "playback/fade_rules.h"
#include "ui/themed_button.h"

#include <QLabel>
#include <QTimer>

#include <cmath>

namespace dj {

void DJApp::_force_fade() {
    if (engine && engine->is_active()) _do_fade();
}

void DJApp::_do_fade() {
    if (_fading || !engine || !engine->is_active()) return;
    _drop_auto_next();
    const quint64 gen = ++_fade_gen;
    _fading = true;
    _fade_triggered = true;
    // The fade thread owns the mixer's volume from now on; the ramp would fight it.
    _fade_in_active = false;
    if (const TrackPtr t = _current_track()) _log_track(*t, true);
    set_status(T("fading"), QStringLiteral("ORANGE"));
    _session_changed();
    // Taken here, on the UI thread: the fade thread only ever sees this guarded pointer.
    const QPointer<QObject> window(this);
    engine->fade_out(fade_dur_value(), cfg_str(cfg, "fade_curve").toStdString(),
                     [window, gen] { _on_fade_done(window, gen); });
}

void DJApp::_on_fade_done(const QPointer<QObject> &window, quint64 fade_gen) {
    // On the fade thread: touch nothing, hand the clean-up to the UI thread.
    post_to_ui(window, [window, fade_gen] {
        if (auto *app = static_cast<DJApp *>(window.data())) app->_finish_fade(fade_gen);
    });
}

void DJApp::_finish_fade(quint64 fade_gen) {
    // A play, load, stop or another fade was handled before this clean-up arrived: the
    // window now shows another track's state, which this fade must not touch.
    if (fade_gen != _fade_gen) return;
    _fading = false;
    _session_changed();
    _show_track_end();
}

void DJApp::_end_track(double reached) {
    // Its own fade was under way: the track ends as that fade does, logged when it began.
    // A completion of that fade still on its way then lands nowhere.
    if (_fading) {
        _finish_fade(++_fade_gen);
        return;
    }
    TrackPtr t = _current_track();
    if (!t) t = _playing_track_cache;  // the engine is idle now: the list may not hold it
    if (t && !_play_logged) _log_track(*t, false, reached);
    if (t && ended_early(reached, t->duration())) {
        _set_warning(QStringLiteral("ended_early"), WarningLevel::Warning,
                     ended_early_text(shown_text(t->name()), reached, *t->duration()),
                     T("ended_early_reason").arg(display_name(t->path())));
    }
    // The meter goes silent with the music, its peak marker too.
    _vu_peak = 0.0;
    _vu_peak_hold = 0;
    _session_changed();
    _show_track_end();
}

void DJApp::_show_track_end() {
    set_status(T("finished"), QStringLiteral("TEXT3"));
    if (lbl_fade_info) lbl_fade_info->clear();
    _draw_progress(0.0);
    _draw_vu(0.0);
    setWindowTitle(T("app_title"));
    if (!cfg_bool(cfg, "auto_next")) return;
    if (!_auto_next_timer) {
        _auto_next_timer = new QTimer(this);
        _auto_next_timer->setSingleShot(true);
        _auto_next_timer->setInterval(800);
        // Every newer play, load, stop or fade stops the timer, so when it fires it still
        // belongs to this track's end; a seek may have made the engine active again meanwhile.
        connect(_auto_next_timer, &QTimer::timeout, this, [this] {
            if (engine && !engine->is_active()) _next();
        });
    }
    _auto_next_timer->start();
}

void DJApp::_drop_auto_next() {
    if (_auto_next_timer) _auto_next_timer->stop();
}

void DJApp::_show_fade_toggles() {
    if (btn_fade_in) {
        const double secs = cfg_double(cfg, "fade_in_duration", 0.0, 1e6);
        if (secs > 0) {
            btn_fade_in->setText(QStringLiteral("Fade-In: %1s").arg(std::nearbyint(secs), 0, 'f', 0));
            btn_fade_in->set_colors(C("GREEN"), QStringLiteral("#000"));
        } else {
            btn_fade_in->setText(QStringLiteral("Fade-In: OFF"));
            btn_fade_in->set_colors(C("BG4"), C("TEXT3"));
        }
    }
    if (btn_fade_out_tog) {
        const bool on = cfg_bool(cfg, "fade_out_enabled");
        btn_fade_out_tog->setText(on ? QStringLiteral("Fade-Out: ON") : QStringLiteral("Fade-Out: OFF"));
        if (on)
            btn_fade_out_tog->set_colors(C("ACCENT"), QStringLiteral("#fff"));
        else
            btn_fade_out_tog->set_colors(C("BG4"), C("RED"));
    }
}

void DJApp::_toggle_fade_in() {
    const bool was_on = cfg_double(cfg, "fade_in_duration", 0.0, 1e6) > 0;
    cfg["fade_in_duration"] = was_on ? 0.0 : 2.0;
    _save_cfg();
    _show_fade_toggles();
}

void DJApp::_toggle_fade_out_enabled() {
    const bool on = !cfg_bool(cfg, "fade_out_enabled");
    cfg["fade_out_enabled"] = on;
    _save_cfg();
    _show_fade_toggles();
    const QString notice = on ? QStringLiteral("Fade-Out activé") : QStringLiteral("⚠ Fade-Out désactivé");
    set_status(notice, on ? QStringLiteral("ACCENT2") : QStringLiteral("RED"));
    QTimer::singleShot(2500, this, [this, notice] {
        // Only the notice gives way: a pause, a fade or its end shown meanwhile stays.
        if (!lbl_status || lbl_status->text() != notice) return;
        if (engine && engine->is_active())
            set_status(T("playing"), QStringLiteral("GREEN"));
        else
            set_status(T("ready"), QStringLiteral("TEXT3"));
    });
}

}  // namespace dj
