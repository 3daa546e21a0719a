// The configured hotkeys, the digit keys and the volume path shared by the slider and
// the volume keys.
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "playback/fade_rules.h"
#include "ui/hotkeys.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <cstdio>

namespace dj {

void DJApp::_bind_hotkeys() {
    if (!_hotkeys) {
        _hotkeys = new HotkeyFilter(this);
        _hotkeys->enabled = [this] { return !closed_; };
        _hotkeys->main_window = this;
        qApp->installEventFilter(_hotkeys);
    }
    _hotkeys->clear();
    // In the order of HOTKEY_ROWS.
    // The fade and stop keys are urgent: they act while a box or another window is open.
    struct Row {
        std::function<void()> run;
        bool repeats;
        bool urgent = false;
    };
    const std::array<Row, 9> actions = {{
        {[this] { _toggle_play(); }, false},
        {[this] { _force_fade(); }, false, true},
        {[this] { _stop(); }, false, true},
        {[this] { _next(); }, false},
        {[this] { _prev(); }, false},
        {[this] { _vol_step(0.1); }, true},
        {[this] { _vol_step(-0.1); }, true},
        {[this] { if (on_open_scene) on_open_scene(); }, false},
        {[this] { _set_cue(0); }, false},
    }};
    // A missing entry, or one that is not text, is the default (as every setting is).
    std::array<QString, 9> names;
    for (size_t i = 0; i < names.size(); ++i) names[i] = cfg_str(cfg, HOTKEY_ROWS[i].key);
    const std::array<HotkeyCheck, 9> checks = check_hotkeys(names);
    // A row that cannot be bound stays unbound on its own, the others act; the header
    // says which until the file is mended.
    QStringList off, reasons;
    for (size_t i = 0; i < checks.size(); ++i) {
        if (checks[i].chord) {
            _hotkeys->bind(*checks[i].chord, {actions[i].run, actions[i].repeats, actions[i].urgent});
            continue;
        }
        if (checks[i].problem->kind == HotkeyProblem::bad_name) {
            const auto parsed = parse_key_name(names[i]);
            std::printf("[HK] %s: %s\n", HOTKEY_ROWS[i].key, std::get<QString>(parsed).toUtf8().constData());
            std::fflush(stdout);
        }
        off << hotkey_row_label(i);
        reasons << hotkey_problem_text(checks, i);
    }
    if (off.isEmpty())
        _clear_warning(QStringLiteral("shortcuts"));
    else
        _set_warning(QStringLiteral("shortcuts"), WarningLevel::Warning, T("warn_shortcuts").arg(off.join(QStringLiteral(", "))),
                     reasons.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + T("warn_shortcuts_fix"));
    for (int n = 1; n <= 9; ++n) _hotkeys->bind(KeyChord{Qt::Key_0 + n, {}}, {[this, n] { _load_by_number(n); }});
    // The keyboard's media keys need no setting, and no box or window holds them back.
    const auto toggle = [this] { _toggle_play(); };
    _hotkeys->bind(KeyChord{Qt::Key_MediaPlay, {}}, {toggle, false, true});
    _hotkeys->bind(KeyChord{Qt::Key_MediaPause, {}}, {toggle, false, true});
    _hotkeys->bind(KeyChord{Qt::Key_MediaTogglePlayPause, {}}, {toggle, false, true});
    _hotkeys->bind(KeyChord{Qt::Key_MediaStop, {}}, {[this] { _stop(); }, false, true});
    _hotkeys->bind(KeyChord{Qt::Key_MediaNext, {}}, {[this] { _next(); }, false, true});
    _hotkeys->bind(KeyChord{Qt::Key_MediaPrevious, {}}, {[this] { _prev(); }, false, true});
}

void DJApp::_vol_step(double step) {
    // Added to the exact value, not to the slider's 0.01 steps.
    set_vol_value(std::clamp(vol_value() + step, 0.0, 1.0));
    _on_vol();
}

void DJApp::_on_vol(double) {
    const double v = vol_value();
    if (engine) {
        // During a fade-in the ramp owns the mixer: the new volume becomes its target
        // rather than sounding at once for the rest of this tick.
        engine->set_volume(v, !_fade_in_active);
        if (_fade_in_active && engine->is_active())
            _set_mixer_volume(fade_in_step(engine->get_pos(), _fade_in_duration, v).volume);
    }
    if (lbl_vol) lbl_vol->setText(_vol_label_text(v));
    cfg["volume"] = v;
    _save_cfg();
}

}  // namespace dj
