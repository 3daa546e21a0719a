// Wires the transport, fade-point and fade controls, and the track list's play/load
// hooks, to their operations. Called once, after the window is built.
#include "core/theme.h"
#include "ui/dj_app.h"
#include "ui/widgets.h"

namespace dj {

// A second call would connect every button again, and one click would then run its operation
// twice. The lambdas capture `this`, which is also the connection's context object, so the
// connections end with the window.
void DJApp::_connect_playback() {
    const auto on_click = [this](QAbstractButton *b, auto fn) {
        // A button that is null is skipped.
        if (b) connect(b, &QAbstractButton::clicked, this, fn);
    };
    on_click(btn_play, [this] { _play(); });
    on_click(btn_pause, [this] { _pause(); });
    on_click(btn_stop, [this] { _stop(); });
    on_click(btn_load, [this] { _load_only(true); });
    on_click(btn_fade_now, [this] { _force_fade(); });
    on_click(btn_prev, [this] { _prev(); });
    on_click(btn_next, [this] { _next(); });
    on_click(btn_fade_in, [this] { _toggle_fade_in(); });
    on_click(btn_fade_out_tog, [this] { _toggle_fade_out_enabled(); });
    on_click(btn_apply_dur, [this] { _apply_dur(); });
    for (const DurPreset &p : btn_preset) {
        // Copied to a local so that the lambda holds the number itself and not a reference into
        // btn_preset.
        const double seconds = p.seconds;
        on_click(p.btn, [this, seconds] { _set_dur(seconds); });
    }
    on_click(btn_latin, [this] { _set_dur(90.0); });
    on_click(btn_standard, [this] { _set_dur(105.0); });

    on_play_row = [this](int idx) { _play_idx(idx); };
    on_load_row = [this](int idx) { _load_idx(idx); };
    on_stop_playback = [this] { _stop(); };
    on_track_selected = [this](int idx) {
        // An index outside the playlist, such as -1, or a row that is not a file requests no
        // waveform.
        if (idx >= 0 && size_t(idx) < playlist.size() && playlist[size_t(idx)]->is_file())
            _request_waveform(playlist[size_t(idx)]->path());
    };
}

}  // namespace dj
