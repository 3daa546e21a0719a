// Wires the transport, fade-point and fade controls, and the track list's play/load
// hooks, to their operations. Called once, after the window is built.
#include "app/dj_app.h"
#include "core/theme.h"
#include "ui/canvases.h"
#include "ui/input_grab.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

namespace dj {

void DJApp::_connect_playback() {
    const auto on_click = [this](QAbstractButton *b, auto fn) {
        if (b) connect(b, &QAbstractButton::clicked, this, fn);
    };
    on_click(btn_play, [this] { _play(); });
    on_click(btn_pause, [this] { _pause(); });
    on_click(btn_stop, [this] { _stop(); });
    on_click(btn_load, [this] { _load_only(true); });
    on_click(btn_fade_now, [this] { _force_fade(); });
    // The buttons that stop the music take their click while a settings, notes or dancer
    // window holds the input grab, as the fade and stop keys act then.
    for (QWidget *b : {static_cast<QWidget *>(btn_stop), static_cast<QWidget *>(btn_fade_now)})
        if (b) InputGrab::let_clicks_through(b);
    on_click(btn_prev, [this] { _prev(); });
    on_click(btn_next, [this] { _next(); });
    on_click(btn_fade_in, [this] { _toggle_fade_in(); });
    on_click(btn_fade_out_tog, [this] { _toggle_fade_out_enabled(); });
    on_click(btn_apply_dur, [this] { _apply_dur(); });
    // Return in either box applies what was typed, as ✓ does.
    for (QSpinBox *box : {e_min, e_sec})
        if (auto *b = qobject_cast<ThemedSpinBox *>(box))
            connect(b, &ThemedSpinBox::return_pressed, this, [this] { _apply_dur(); });
    for (const DurPreset &p : btn_preset) {
        const double seconds = p.seconds;
        on_click(p.btn, [this, seconds] { _set_dur(seconds); });
    }
    on_click(btn_latin, [this] { _set_dur(90.0); });
    on_click(btn_standard, [this] { _set_dur(105.0); });

    on_play_row = [this](int idx) { _play_idx(idx); };
    on_load_row = [this](int idx) { _load_idx(idx); };
    on_stop_playback = [this] { _stop(); };
    on_track_selected = [this](int idx) {
        _update_cue_display();
        if (idx >= 0 && size_t(idx) < playlist.size() && playlist[size_t(idx)]->is_file())
            _request_waveform(playlist[size_t(idx)]->path());
    };

    for (size_t i = 0; i < _cue_btns.size(); ++i) {
        const int slot = int(i);
        on_click(_cue_btns[i].set, [this, slot] { _set_cue(slot); });
        on_click(_cue_btns[i].go, [this, slot] { _goto_cue(slot); });
    }
    on_click(btn_set_a, [this] { _ab_mark('a'); });
    on_click(btn_set_b, [this] { _ab_mark('b'); });
    on_click(btn_ab_toggle, [this] { _toggle_ab(); });
    on_click(btn_ab_clear, [this] { _ab_clear(); });
    if (prog_cv) {
        connect(prog_cv, &ProgressCanvas::left_pressed, this, [this](int x) { _seek_click(x); });
        connect(prog_cv, &ProgressCanvas::left_dragged, this, [this](int x) { _seek_drag(x); });
        connect(prog_cv, &ProgressCanvas::left_released, this, [this] { _seek_release(); });
        connect(prog_cv, &ProgressCanvas::drag_lost, this, [this] { _seek_abandon(); });
        connect(prog_cv, &ProgressCanvas::hovered, this, [this](int x) { _seek_hover(x); });
        connect(prog_cv, &ProgressCanvas::pointer_left, this, [this] { _seek_hover_end(); });
    }
    if (auto *s = qobject_cast<StepSlider *>(vol_var)) connect(s, &StepSlider::value_f_changed, this, [this] { _on_vol(); });
}

}  // namespace dj
