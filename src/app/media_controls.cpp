// Desktop media controls: the MPRIS service over the transport's own operations.
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "playback/mpris.h"

namespace dj {

MediaState DJApp::_media_state() const {
    MediaState s;
    const bool active = engine && engine->is_active();
    if (active) s.status = engine->is_paused() ? MediaState::Status::Paused : MediaState::Status::Playing;
    if (loaded_path)
        if (const TrackPtr t = _current_track()) {
            s.track_path = t->path();
            s.title = t->name();
            s.artist = t->artist();
            s.length = t->duration();
        }
    if (active) s.position = engine->get_pos();
    s.volume = vol_value();
    const bool any = _first_file_idx() >= 0;
    s.can_play = any;
    s.can_go_next = any;
    s.can_go_previous = any;
    return s;
}

void DJApp::_start_media_controls() {
    if (_mpris) return;
    // As the keyboard's media keys: they act while a box or another window is open (the
    // DJ must be able to stop the music whatever is on the screen), not once the window
    // is closing.
    const auto guarded = [this](void (DJApp::*op)()) {
        return [this, op] {
            if (closed_) return;
            (this->*op)();
        };
    };
    MediaActions a;
    a.play_pause = guarded(&DJApp::_toggle_play);
    // Play and Pause are one-way, as media controls expect: Play resumes a paused track
    // and leaves a playing one alone, Pause never resumes.
    a.play = guarded(&DJApp::_media_play);
    a.pause = guarded(&DJApp::_media_pause);
    a.stop = guarded(&DJApp::_stop);
    a.next = guarded(&DJApp::_next);
    a.previous = guarded(&DJApp::_prev);
    a.raise = [this] {
        if (closed_) return;
        showNormal();
        raise();
        activateWindow();
    };
    a.set_volume = [this](double v) {
        if (closed_ || !vol_var) return;
        set_vol_value(v);
        _on_vol();
    };
    _mpris = std::make_unique<MprisService>([this] { return _media_state(); }, std::move(a));
}

void DJApp::_media_play() {
    if (!engine || !engine->is_active()) {
        _play();
        return;
    }
    if (engine->is_paused()) _pause();
}

void DJApp::_media_pause() {
    if (engine && engine->is_active() && !engine->is_paused()) _pause();
}

void DJApp::_stop_media_controls() { _mpris.reset(); }

void DJApp::_tick_media_controls() {
    if (_mpris) _mpris->refresh();
}

}  // namespace dj
