// Moving inside the track in hand: dragging on the progress canvas, the four cue points
// per file and the A-B loop. Every move ends in the engine's seek, which reloads the file
// at the target and keeps the track playing or paused.
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"
#include "playback/seek_rules.h"
#include "ui/canvases.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include <utility>

namespace dj {

double DJApp::_clamp(double x) const { return seek_fraction(x, prog_cv ? prog_cv->width() : 0); }

void DJApp::_seek_click(double x) {
    _seeking = true;
    _seek_ratio = _clamp(x);
    // Under a hover the label shows the time under the pointer, not the real one.
    _time_at_press = _time_before_hover ? *_time_before_hover : lbl_time ? lbl_time->text() : QString();
    _draw_progress(_seek_ratio);
    if (prog_cv) prog_cv->setCursor(Qt::SizeHorCursor);
}

void DJApp::_seek_drag(double x) {
    if (!_seeking) return;
    _seek_ratio = _clamp(x);
    _draw_progress(_seek_ratio);
    const TrackPtr t = _current_track();
    const std::optional<double> dur = t ? t->duration() : std::nullopt;
    if (dur && lbl_time) lbl_time->setText(fmt_time(_seek_ratio * *dur) + QStringLiteral("  /  ") + fmt_time(dur));
}

void DJApp::_seek_release() {
    if (!_seeking) return;
    _end_drag();
    const TrackPtr t = _current_track();
    const std::optional<double> dur = t ? t->duration() : std::nullopt;
    if (!dur || !(*dur > 0)) return;
    const QString path = !t->path().isEmpty() ? t->path() : loaded_path.value_or(QString());
    if (path.isEmpty() || !engine) return;
    // The time under the pointer is not where a refused seek left the track.
    if (_seek_to(path, _seek_ratio * *dur) == SeekOutcome::refused) _show_engine_position();
}

void DJApp::_seek_abandon() {
    if (!_seeking) return;
    _end_drag();
    _show_engine_position();
}

void DJApp::_end_drag() {
    if (!_seeking) return;
    _seeking = false;
    if (prog_cv) prog_cv->setCursor(Qt::PointingHandCursor);
}

void DJApp::_show_engine_position() {
    if (engine && engine->is_active()) {
        _tick_time_and_progress(engine->get_pos(), _current_track());
        return;
    }
    // Idle: the tick draws nothing, so put back what the drag covered.
    _draw_progress(0.0);
    if (lbl_time && !_time_at_press.isEmpty()) lbl_time->setText(_time_at_press);
}

void DJApp::_seek_hover(double x) {
    if (_seeking || (engine && engine->is_active())) return;  // the tick writes the label then
    const TrackPtr t = _current_track();
    const std::optional<double> dur = t ? t->duration() : std::nullopt;
    if (!dur || !lbl_time) return;
    if (!_time_before_hover) _time_before_hover = lbl_time->text();
    lbl_time->setText(fmt_time(_clamp(x) * *dur) + QStringLiteral("  /  ") + fmt_time(dur));
}

void DJApp::_seek_hover_end() {
    // The time under the pointer is not where the track stands: put the real text back.
    const std::optional<QString> before = std::exchange(_time_before_hover, std::nullopt);
    if (!before || _seeking || !lbl_time || (engine && engine->is_active())) return;
    lbl_time->setText(*before);
}

void DJApp::_after_seek(double target) {
    if (target < fade_target) _fade_triggered = false;  // the automatic fade may fire again
    _session_changed();
    if (_fading) {
        // The seek cancelled the fade in the engine and put the user's volume back. A
        // clean-up the fade thread posted just before must not land on the resumed track.
        ++_fade_gen;
        _fading = false;
        set_status(T("playing"), QStringLiteral("GREEN"));
        if (lbl_fade_info) lbl_fade_info->clear();
        setWindowTitle(T("app_title"));
    }
    // A seek on a loaded or stopped track leaves it paused at the target; say so, so
    // that the pause button (which resumes) and the status agree with the engine.
    if (engine && engine->is_active() && engine->is_paused()) {
        set_status(T("paused"), QStringLiteral("ORANGE"));
        if (btn_pause) btn_pause->setText(T("resume"));
    }
}

DJApp::SeekOutcome DJApp::_seek_to(const QString &path, double target) {
    const bool was_running = engine->is_active() && !engine->is_paused();
    const double before = engine->is_active() ? engine->get_pos() : 0.0;
    if (!engine->seek(path, target)) return _seek_refused(path, was_running, before);
    _after_seek(target);
    return SeekOutcome::done;
}

DJApp::SeekOutcome DJApp::_seek_refused(const QString &path, bool was_running, double pos_before) {
    // The engine halts the old stream only once the new file has opened; when the new one
    // then refuses to start, nothing is left to play and the engine is idle.
    const bool ended = was_running && engine && !engine->is_active();
    if (ended) {
        // The track is over as if its fade had ended it: a fade in progress has its
        // record already, a track cut short gets one where it stood (in the day's file too).
        if (!_fading)
            if (const TrackPtr t = _current_track()) _log_track(*t, false, pos_before);
        _session_changed();
        ++_fade_gen;  // the cancelled fade never reports; nothing older may land after this
        _finish_fade(_fade_gen);
    }
    // Otherwise the track goes on (fading, paused or loaded) as the engine has it.
    const QString notice = QStringLiteral("⚠ ") + display_name(QFileInfo(path).fileName());
    const QString shown = lbl_status ? lbl_status->text() : QString();
    const QString shown_sheet = lbl_status ? lbl_status->styleSheet() : QString();
    set_status(notice, QStringLiteral("ORANGE"));
    QTimer::singleShot(2500, this, [this, notice, shown, shown_sheet] {
        // Only the notice gives way, to the state the player is in by then.
        if (!lbl_status || lbl_status->text() != notice) return;
        if (engine && engine->is_active()) {
            if (engine->is_paused())
                set_status(T("paused"), QStringLiteral("ORANGE"));
            else if (_fading)
                set_status(T("fading"), QStringLiteral("ORANGE"));
            else
                set_status(T("playing"), QStringLiteral("GREEN"));
        } else {
            lbl_status->setText(shown);
            lbl_status->setStyleSheet(shown_sheet);
        }
    });
    return ended ? SeekOutcome::ended : SeekOutcome::refused;
}

void DJApp::_set_cue(int slot) {
    if (slot < 0 || slot >= 4) return;
    const TrackPtr t = _current_track();
    if (!t) return;
    const double pos = engine && engine->is_active() ? engine->get_pos() : 0.0;
    _cues[t->path()][size_t(slot)] = pos;
    _session_changed();
    _update_cue_display();
}

void DJApp::_goto_cue(int slot) {
    if (slot < 0 || slot >= 4 || !engine) return;
    const TrackPtr t = _current_track();
    const QString path = t ? t->path() : loaded_path.value_or(QString());
    if (path.isEmpty()) return;
    const auto it = _cues.find(path);
    if (it == _cues.end() || !it->second[size_t(slot)]) return;
    _seek_to(path, *it->second[size_t(slot)]);
}

void DJApp::_update_cue_display() {
    const TrackPtr t = _current_track();
    const auto it = t ? _cues.find(t->path()) : _cues.end();
    for (size_t i = 0; i < _cue_btns.size() && i < 4; ++i) {
        QLabel *caption = _cue_btns[i].caption;
        if (!caption) continue;
        const std::optional<double> pos = it != _cues.end() ? it->second[i] : std::nullopt;
        const QString text = pos ? fmt_time(*pos) : T("cue_label") + QStringLiteral(" %1").arg(i + 1);
        const QString sheet = ui::colors(C(pos ? "ACCENT2" : "TEXT3"), C("BG2"));
        if (caption->text() != text) caption->setText(text);
        if (caption->styleSheet() != sheet) caption->setStyleSheet(sheet);
    }
}

void DJApp::_ab_mark(char point) {
    _ab_refused.reset();
    const double pos = engine && engine->is_active() ? engine->get_pos() : 0.0;
    (point == 'a' ? _ab_a : _ab_b) = pos;
    if (const TrackPtr t = _current_track(); t && !t->path().isEmpty())
        _ab_track = t->path();
    else
        _ab_track = loaded_path;
    _session_changed();
    if (lbl_ab) lbl_ab->setText(ab_label_text(_ab_a, _ab_b));
}

void DJApp::_toggle_ab() {
    _ab_refused.reset();
    _ab_active = !_ab_active;
    _session_changed();
    _show_ab_toggle();
}

void DJApp::_ab_clear() {
    _ab_refused.reset();
    _ab_a.reset();
    _ab_b.reset();
    _ab_active = false;
    _ab_track.reset();
    _session_changed();
    if (lbl_ab) lbl_ab->setText(QStringLiteral("A-B: —"));
    _show_ab_toggle();
}

void DJApp::_show_ab_toggle() {
    if (!btn_ab_toggle) return;
    if (_ab_active)
        btn_ab_toggle->set_colors(C("ACCENT"), QStringLiteral("#fff"));
    else
        btn_ab_toggle->set_colors(C("BG4"), C("TEXT3"));
}

bool DJApp::_tick_ab_jump(double pos) {
    // While a fade-out runs, the fade ends the track: a jump would cancel it, and the
    // next pass would fade (and log) the same play again.
    if (_fading || !ab_should_jump(_ab_active, _ab_a, _ab_b, pos)) return false;
    const TrackPtr t = _current_track();
    if (!t || t->path().isEmpty() || !engine) return false;
    const QString path = t->path();
    // A file the loop could not seek to in this play is not tried again every tick.
    if (_ab_refused && _ab_refused->first == path && _ab_refused->second == _fade_gen) return false;
    if (!engine->seek(path, *_ab_a)) {
        _ab_refused = std::pair{path, _fade_gen};
        return _seek_refused(path, true, pos) == SeekOutcome::ended;
    }
    // Not the after-seek rule: a pass of the loop does not re-arm an automatic fade that
    // already fired in this play; only a seek the DJ makes does.
    _session_changed();
    return true;
}

}  // namespace dj
