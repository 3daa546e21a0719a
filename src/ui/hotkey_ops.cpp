// The configured hotkeys, the digit keys and the volume path shared by the slider and
// the volume keys.
#include "audio/audio_engine.h"
#include "playback/fade_rules.h"
#include "ui/dj_app.h"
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
    struct Row {
        const char *key;
        std::function<void()> run;
        bool repeats;
        bool urgent = false;  // acts while a box or another window is open
    };
    const Row rows[] = {
        {"hotkey_play", [this] { _toggle_play(); }, false},
        {"hotkey_fade", [this] { _force_fade(); }, false, true},
        {"hotkey_stop", [this] { _stop(); }, false, true},
        {"hotkey_next", [this] { _next(); }, false},
        {"hotkey_prev", [this] { _prev(); }, false},
        {"hotkey_vol_up", [this] { _vol_step(0.1); }, true},
        {"hotkey_vol_dn", [this] { _vol_step(-0.1); }, true},
        {"hotkey_scene", [this] { if (on_open_scene) on_open_scene(); }, false},
        {"hotkey_cue", [this] { _set_cue(0); }, false},
    };
    for (const Row &row : rows) {
        // A missing entry, or one that is not text, is the default (as every setting is).
        const auto parsed = parse_key_name(cfg_str(cfg, row.key));
        if (const QString *error = std::get_if<QString>(&parsed)) {
            // This row and the ones after it stay unbound until the setting is mended.
            std::printf("[HK] %s: %s\n", row.key, error->toUtf8().constData());
            std::fflush(stdout);
            break;
        }
        _hotkeys->bind(std::get<KeyChord>(parsed), {row.run, row.repeats, row.urgent});
    }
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
    save_config(cfg);
}

}  // namespace dj
