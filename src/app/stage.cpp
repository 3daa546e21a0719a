// The stage window's side of the main window: the state it shows and opening it.
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/theme.h"
#include "ui/scene_window.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

namespace dj {

void DJApp::_connect_scene() {
    if (_scene_connected) return;
    _scene_connected = true;
    on_open_scene = [this] { _open_scene(); };
    if (btn_scene) connect(btn_scene, &QPushButton::clicked, this, [this] { _open_scene(); });
}

SceneState DJApp::_get_scene_state() const {
    const TrackPtr track = _current_track();
    SceneInput in;
    in.track = track.get();
    // Only what the record holds: an event name removed from it shows no line at all.
    if (const auto it = cfg.find("event_name"); it != cfg.end() && it->is_string())
        in.event = QString::fromStdString(it->get<std::string>());
    if (track && !track->path().isEmpty()) in.dancer = _get_dancer(track->path());
    in.pos = engine && engine->is_active() ? engine->get_pos() : 0.0;
    in.fade_point = fade_target;
    in.alert = cfg_double(cfg, "countdown_alert", 0.0, 1e6);
    in.fading = _fading;
    in.fade_out_on = cfg_bool(cfg, "fade_out_enabled");
    return scene_state_of(in);
}

SceneWindow *DJApp::_open_scene() {
    if (_scene_win) {
        // Minimised, hidden or taken out of full screen, it comes back full screen on its screen.
        if (!_scene_win->isVisible() || _scene_win->isMinimized() || !_scene_win->isFullScreen()) _scene_win->_place();
        _scene_win->raise();
        _scene_win->activateWindow();
        _scene_win->setFocus(Qt::OtherFocusReason);
        return _scene_win;
    }
    _scene_win = new SceneWindow(this, [this] { return _get_scene_state(); });
    _scene_win->activateWindow();
    _scene_win->setFocus(Qt::OtherFocusReason);
    return _scene_win;
}

}  // namespace dj
