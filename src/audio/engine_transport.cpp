// The stream and its transport: load, play, pause, stop, seek, the clock and the volume,
// and the end of a file noticed by itself. What plays a track, apart from the device it
// plays on (engine_device.cpp) and the fade thread (fade_thread.cpp).
#include "audio/audio_engine.h"

#include "audio/decoder.h"
#include "audio/engine_shared.h"
#include "audio/level_meter.h"
#include "core/paths.h"

#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace dj {

namespace {

using detail::diag;
using detail::last_music_end;
using detail::mixer_is_open;
using detail::to_mix_volume;

double clamp_volume(double v) {
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, 0.0, 1.0);
}

// When the mixer last let go of its music stream, at its end or at a halt: from its audio
// thread or from the halting call. The mixer is one per process, and so is this note.
std::atomic<AudioEngine::Clock::rep> g_music_end{0};

}  // namespace

namespace detail {

void SDLCALL note_music_end() { g_music_end = AudioEngine::Clock::now().time_since_epoch().count(); }

AudioEngine::Clock::time_point last_music_end() {
    return AudioEngine::Clock::time_point(AudioEngine::Clock::duration(g_music_end.load()));
}

}  // namespace detail

double AudioEngine::volume() const { return _shared->vol; }

void AudioEngine::set_volume(double v, bool apply) {
    v = clamp_volume(v);
    // Under the fade lock: either the running fade sees the new value when it restores
    // the mixer, or the fade has already let go and the value goes to the mixer here.
    std::lock_guard lk(_shared->mixer_mutex);
    _shared->vol = v;
    const bool fading = _fade_thread && !_fade_thread->cancelled && !_fade_thread->released;
    if (apply && _ready && !fading) Mix_VolumeMusic(to_mix_volume(_shared->level()));
}

double AudioEngine::gain() const { return _shared->gain; }

void AudioEngine::set_mixer_level(double v) {
    if (!_ready) return;
    Mix_VolumeMusic(to_mix_volume(clamp_volume(v) * _shared->gain));
}

std::optional<double> AudioEngine::mixer_level() const {
    if (!_ready) return std::nullopt;
    const int v = Mix_VolumeMusic(-1);
    const double g = _shared->gain;
    if (v < 0 || !(g > 0.0)) return std::nullopt;
    return double(v) / MIX_MAX_VOLUME / g;
}

void AudioEngine::_apply_volume() {
    if (_ready) Mix_VolumeMusic(to_mix_volume(_shared->level()));
}

bool AudioEngine::_load(const QString &path, std::string &error) {
    Mix_HaltMusic();
    _free_music();
    const QByteArray file = path_to_native(path);
    _music = open_music_stream(file, error);
    if (!_music) return false;
    _stream_path = path;
    return true;
}

void AudioEngine::_set_gain(double gain) {
    // Only ever lowers: the mixer cannot raise a track above its own level.
    if (!(gain > 0.0) || !std::isfinite(gain)) gain = 1.0;
    gain = std::min(gain, 1.0);
    std::lock_guard lk(_shared->mixer_mutex);
    _shared->gain = gain;
}

bool AudioEngine::_start_stream(double pos, std::string &error) {
    if (!(pos > 0.0)) pos = 0.0;  // also NaN
    // Starting at the position in one call keeps the first buffer from sounding the
    // beginning of the file before a separate positioning call would arrive.
    return start_music_stream(_music, pos, error);
}

double AudioEngine::_since_start() const {
    return std::chrono::duration<double>(Clock::now() - _start_time).count();
}

void AudioEngine::_halt_and_cancel_fade() {
    Mix_HaltMusic();
    _cancel_fade();
}

bool AudioEngine::play(const QString &path, double start, bool silent_start, double gain) {
    if (!_ready) return false;
    _halt_and_cancel_fade();
    std::string error;
    if (!_load(path, error)) {
        diag("[Audio] play: " + error);
        return false;
    }
    _set_gain(gain);
    if (silent_start)
        Mix_VolumeMusic(0);
    else
        _apply_volume();
    if (!_start_stream(start, error)) {
        _free_music();
        diag("[Audio] play: " + error);
        return false;
    }
    if (!(start > 0.0)) start = 0.0;
    _shared->playing = true;
    _paused = false;
    _stream_started = true;
    _seek_off = start;
    _pause_off = 0.0;
    _start_time = Clock::now();
    return true;
}

bool AudioEngine::load_only(const QString &path, double gain) {
    if (!_ready) return false;
    _halt_and_cancel_fade();
    std::string error;
    if (!_load(path, error)) {
        diag("[Audio] load: " + error);
        return false;
    }
    _set_gain(gain);
    _shared->playing = false;
    _paused = false;
    _stream_started = false;
    _seek_off = 0.0;
    _pause_off = 0.0;
    return true;
}

void AudioEngine::pause() {
    if (!is_active()) return;
    if (!_paused) {
        Mix_PauseMusic();
        _pause_off += _since_start();
        _paused = true;
        return;
    }
    if (_stream_started) {
        Mix_ResumeMusic();
    } else {
        std::string error;
        if (!_music || !_start_stream(_seek_off + _pause_off, error)) {
            // Stays paused: a refused resume leaves the state as it was.
            diag("[Audio] play: " + (_music ? error : std::string("no stream loaded")));
            return;
        }
        _stream_started = true;
    }
    _start_time = Clock::now();
    _paused = false;
}

void AudioEngine::stop() {
    if (!_ready) {
        // Stopped while waiting for a device: the output still comes back, the track not.
        if (_device_lost) {
            _fade_spec.reset();
            _fading_at_loss = false;
            _stream_path.clear();
            _shared->playing = false;
            _paused = false;
            _stream_started = false;
            _pause_off = 0.0;
            _seek_off = 0.0;
        }
        return;
    }
    _halt_and_cancel_fade();
    // Dropping the stream also releases the file, so it can be moved or deleted.
    _free_music();
    _shared->playing = false;
    _paused = false;
    _stream_started = false;
    _pause_off = 0.0;
    _seek_off = 0.0;
}

bool AudioEngine::seek(const QString &path, double pos) {
    if (!_ready) return false;
    if (!(pos > 0.0)) pos = 0.0;
    // The file is opened before anything is halted: a seek that cannot be made leaves
    // the track playing (or fading) exactly as it was.
    const QByteArray file = path_to_native(path);
    std::string error;
    _Mix_Music *next = open_music_stream(file, error);
    if (!next) {
        diag("[Audio] seek: " + error);
        return false;
    }
    const bool was_running = _shared->playing && !_paused;
    _halt_and_cancel_fade();
    _free_music();
    _music = next;
    _stream_path = path;
    _apply_volume();
    if (was_running) {
        if (!_start_stream(pos, error)) {
            // The old stream is gone already and the new one will not start: nothing is
            // left to play, so the engine is idle rather than "playing" over silence.
            diag("[Audio] seek: " + error);
            stop();
            return false;
        }
        _shared->playing = true;
        _paused = false;
        _stream_started = true;
        _start_time = Clock::now();
    } else {
        _shared->playing = true;
        _paused = true;
        _stream_started = false;
    }
    _seek_off = pos;
    _pause_off = 0.0;
    return true;
}

double AudioEngine::get_vu() {
    if (!is_active() || _paused) {
        _vu_sim = vu_idle_step(_vu_sim);
        return _vu_sim;
    }
    // One read of a single value the fade thread writes: no lock needed.
    const int mix = Mix_VolumeMusic(-1);
    const double v = mix >= 0 ? double(mix) / MIX_MAX_VOLUME : _shared->level();
    const double t = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    _vu_sim = vu_follow(_vu_sim, vu_target(v, t, vu_noise_draw()));
    return _vu_sim;
}

std::optional<double> AudioEngine::poll_end() {
    if (!_ready || !_mixer_open || !_music || !_stream_started || _paused || !_shared->playing) return std::nullopt;
    {
        // A completing fade halts the stream and clears `_playing` under this lock: a
        // halt of ours is never taken for the file's end.
        std::lock_guard lk(_shared->mixer_mutex);
        if (!_shared->playing) return std::nullopt;
        // A mixer closed behind the engine's back is the watchdog's business.
        if (!mixer_is_open() || Mix_PlayingMusic()) return std::nullopt;
    }
    const double now_pos = get_pos();
    double pos = now_pos;
    // When the mixer ran out, if that was after this stream started: up to a tick earlier.
    const Clock::time_point ended = last_music_end();
    if (ended > _start_time)
        pos = std::min(now_pos, _seek_off + _pause_off + std::chrono::duration<double>(ended - _start_time).count());
    _cancel_fade();  // nothing left to fade; the fade's callback does not run
    _fade_spec.reset();
    _vu_sim = 0.0;  // silence from here, not a level falling from the music's
    _shared->playing = false;
    _paused = false;
    _stream_started = false;
    _seek_off = 0.0;
    _pause_off = 0.0;
    return pos;
}

double AudioEngine::get_pos() const {
    if (!is_active()) return 0.0;
    if (_paused) return _seek_off + _pause_off;
    return _seek_off + _pause_off + _since_start();
}

bool AudioEngine::is_active() const { return _ready && _shared->playing; }

}  // namespace dj
