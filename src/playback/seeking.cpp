// Moving inside the track in hand: dragging on the progress canvas, the four cue points
// per file and the A-B loop. Every move ends in the engine's seek, which reloads the file
// at the target and keeps the track playing or paused.
#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "playback/seek_rules.h"
#include "ui/canvases.h"
#include "ui/dj_app.h"
#include "ui/widgets.h"

#include <QLabel>

#include <utility>

namespace dj {

double DJApp::_clamp(double x) const { return seek_fraction(x, prog_cv ? prog_cv->width() : 0); }

void DJApp::_seek_click(double x) {
    _seeking = true;
    _seek_ratio = _clamp(x);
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
    _seeking = false;
    if (prog_cv) prog_cv->setCursor(Qt::PointingHandCursor);
    const TrackPtr t = _current_track();
    const std::optional<double> dur = t ? t->duration() : std::nullopt;
    if (!dur || !(*dur > 0)) return;
    const QString path = !t->path().isEmpty() ? t->path() : loaded_path.value_or(QString());
    if (path.isEmpty() || !engine) return;
    const double target = _seek_ratio * *dur;
    engine->seek(path, target);
    _after_seek(target);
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

void DJApp::_set_cue(int slot) {
    if (slot < 0 || slot >= 4) return;
    const TrackPtr t = _current_track();
    if (!t) return;
    const double pos = engine && engine->is_active() ? engine->get_pos() : 0.0;
    _cues[t->path()][size_t(slot)] = pos;
    _update_cue_display();
}

void DJApp::_goto_cue(int slot) {
    if (slot < 0 || slot >= 4 || !engine) return;
    const TrackPtr t = _current_track();
    const QString path = t ? t->path() : loaded_path.value_or(QString());
    if (path.isEmpty()) return;
    const auto it = _cues.find(path);
    if (it == _cues.end() || !it->second[size_t(slot)]) return;
    const double target = *it->second[size_t(slot)];
    engine->seek(path, target);
    _after_seek(target);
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
    const double pos = engine && engine->is_active() ? engine->get_pos() : 0.0;
    (point == 'a' ? _ab_a : _ab_b) = pos;
    if (lbl_ab) lbl_ab->setText(ab_label_text(_ab_a, _ab_b));
}

void DJApp::_toggle_ab() {
    _ab_active = !_ab_active;
    _show_ab_toggle();
}

void DJApp::_ab_clear() {
    _ab_a.reset();
    _ab_b.reset();
    _ab_active = false;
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
    if (!ab_should_jump(_ab_active, _ab_a, _ab_b, pos)) return false;
    const TrackPtr t = _current_track();
    if (!t || t->path().isEmpty() || !engine) return false;
    engine->seek(t->path(), *_ab_a);
    // Like a drag release: a jump out of a fade-out ends the fade's display too, and the
    // automatic fade is armed again when A lies before the fade point.
    _after_seek(*_ab_a);
    return true;
}

}  // namespace dj
