// The output device: opening and closing the mixer, the watchdog's repair, the loss and
// return of the device and the move back to the chosen one. Apart from the transport:
// this is the mixer's life, and it only puts the track in hand back where it stood.
#include "audio/audio_engine.h"

#include "audio/audio_system.h"
#include "audio/engine_shared.h"
#include "audio/fade_curves.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace dj {

namespace {

using detail::diag;
using detail::EngineShared;
using detail::mixer_is_open;
using detail::note_music_end;
using detail::to_mix_volume;

std::string mix_error() {
    const char *e = Mix_GetError();
    return (e && *e) ? std::string(e) : std::string("unknown error");
}

}  // namespace

AudioEngine::AudioEngine(const Config &cfg) : _cfg(cfg), _shared(std::make_shared<EngineShared>()) {
    _shared->vol = cfg_double(cfg, "volume", 0.0, 1.0);
    if (!audio_output_available()) return;
    std::string error;
    if (_open_mixer(cfg, error))
        _ready = true;
    else
        diag("[Audio] " + error);
}

AudioEngine::~AudioEngine() { close(); }

bool AudioEngine::_open_mixer(const Config &cfg, std::string &error) {
    // Out-of-range values in a hand-edited file fall back to 44100 Hz and 4096 frames.
    const int rate = cfg_int(cfg, "sample_rate", 8000, 384000);
    const int buffer = cfg_int(cfg, "buffer_size", 16, 65536);
    std::lock_guard lk(sdl_audio_mutex());
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL posts the removal of an open device to its event queue, which exists only
    // while its events subsystem runs; without video it needs no event loop of its own,
    // the tick takes the audio events out.
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0) _holds_sdl_events = true;
    // A reference of our own on the audio subsystem: closing releases it, so the next
    // open starts SDL's audio afresh (new devices, a restarted sound server).
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        _release_sdl_locked();
        return false;
    }
    _holds_sdl_audio = true;
    // Removals of a device closed before belong to it, not to the one about to open.
    if (_holds_sdl_events) SDL_FlushEvents(SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED);
    std::optional<QString> name = device_to_open(cfg_str(cfg, "sound_device"), sdl_output_devices_locked());
    const auto open = [&](const std::optional<QString> &device) {
        const QByteArray utf8 = device ? device->toUtf8() : QByteArray();
        if (Mix_OpenAudioDevice(rate, AUDIO_S16SYS, 2, buffer, device ? utf8.constData() : nullptr,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE) == 0)
            return true;
        error = mix_error();
        if (device) error += " (" + utf8.toStdString() + ")";
        return false;
    };
    bool opened = open(name);
    std::optional<QString> refused;
    QString refused_reason;
    if (!opened && name) {
        // Busy or failing: the default output keeps the sound going meanwhile.
        diag("[Audio] " + error);
        refused = name;
        refused_reason = QString::fromStdString(mix_error());
        name.reset();
        opened = open(name);
    }
    if (!opened) {
        _release_sdl_locked();
        return false;
    }
    _refused_device = refused;
    _refused_reason = refused_reason;
    _mixer_open = true;
    _device_name = name;
    // The mixer does not say which device it opened; it is the only one this program
    // opens, and the only one SDL does not report stopped.
    _device_id = 0;
    for (unsigned id = 1; id < 64 && !_device_id; ++id)
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) _device_id = id;
    Mix_VolumeMusic(to_mix_volume(_shared->level()));
    Mix_HookMusicFinished(note_music_end);
    return true;
}

void AudioEngine::_release_sdl_locked() {
    if (_holds_sdl_audio) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        _holds_sdl_audio = false;
    }
    if (_holds_sdl_events) {
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        _holds_sdl_events = false;
    }
}

void AudioEngine::_free_music() {
    if (_music) {
        Mix_FreeMusic(_music);
        _music = nullptr;
    }
}

void AudioEngine::_close_mixer() {
    std::lock_guard lk(sdl_audio_mutex());
    if (_mixer_open) {
        Mix_HaltMusic();
        _free_music();
        Mix_CloseAudio();
        _mixer_open = false;
    }
    _music = nullptr;
    _device_id = 0;
    _device_name.reset();
    _release_sdl_locked();
}

void AudioEngine::close() {
    _stop_fade_thread(0.15);
    _close_mixer();
    _ready = false;
    _device_lost = false;
    _fade_spec.reset();
    _stream_path.clear();
    _shared->playing = false;
    _paused = false;
    _stream_started = false;
    _pause_off = 0.0;
    _seek_off = 0.0;
}

bool AudioEngine::reinit(const Config &cfg) {
    _cfg = cfg;
    if (!audio_output_available()) return false;
    stop();
    _device_lost = false;  // a track waiting for its device is given up with the rest
    _stop_fade_thread(0.15);
    _close_mixer();
    _ready = false;
    std::string error;
    if (!_open_mixer(cfg, error)) {
        diag("[Audio] reinit: " + error);
        _shared->playing = false;
        _paused = false;
        return false;
    }
    _ready = true;
    return true;
}

bool AudioEngine::health_check() const { return _ready && mixer_is_open(); }

bool AudioEngine::emergency_reinit(const Config &cfg) {
    _hold_track_for_reopen();
    {
        // Under the fade lock, so a fade thread never calls into a mixer being closed.
        std::lock_guard lk(_shared->mixer_mutex);
        _close_mixer();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string error;
    bool ok = false;
    {
        std::lock_guard lk(_shared->mixer_mutex);
        ok = _open_mixer(cfg, error);
    }
    if (!ok) {
        diag("[Audio] reinit d'urgence échoué: " + error);
        _ready = false;
        // Nothing can play on a closed mixer: the track is given up, its fade is over.
        if (_fading_at_loss) _complete_held_fade();
        _stream_path.clear();
        _shared->playing = false;
        _paused = false;
        _stream_started = false;
        return false;
    }
    _ready = true;
    _resume_after_reopen();
    return true;
}

AudioEngine::DeviceChange AudioEngine::poll_device() {
    const Clock::time_point now = Clock::now();
    if (_device_lost) {
        // Not every tick: opening a missing device can take SDL a while.
        if (now < _next_device_try) return DeviceChange::none;
        _next_device_try = now + std::chrono::seconds(1);
        std::string error;
        bool ok = false;
        {
            std::lock_guard lk(_shared->mixer_mutex);
            ok = _open_mixer(_cfg, error);
        }
        if (!ok) return DeviceChange::none;  // said once when the device went away
        _ready = true;
        _device_lost = false;
        _resume_after_reopen();
        diag("[Audio] output open again: " + (_device_name ? _device_name->toStdString() : std::string("default")));
        return DeviceChange::came_back;
    }
    if (!_mixer_open) return DeviceChange::none;
    bool lost = false;
    if (_holds_sdl_events) {
        SDL_Event ev[16];
        int n = 0;
        while ((n = SDL_PeepEvents(ev, 16, SDL_GETEVENT, SDL_AUDIODEVICEREMOVED, SDL_AUDIODEVICEREMOVED)) > 0)
            for (int i = 0; i < n; ++i)
                if (!ev[i].adevice.iscapture && (_device_id == 0 || ev[i].adevice.which == _device_id)) lost = true;
        // Nobody else reads SDL's queue: arrivals would only pile up there.
        SDL_FlushEvent(SDL_AUDIODEVICEADDED);
    }
    // SDL also marks a lost device stopped, should its event have gone astray.
    // (A mixer closed under the engine is the watchdog's business, not a lost device.)
    if (_device_id && mixer_is_open() && SDL_GetAudioDeviceStatus(_device_id) == SDL_AUDIO_STOPPED) lost = true;
    if (lost) return _reopen_keeping_track("output device lost") ? DeviceChange::recovered : DeviceChange::failed;

    // On the default output although a device was chosen: back to it between tracks only,
    // never under a playing or paused track.
    if (_device_name || is_active() || now < _next_device_try) return DeviceChange::none;
    const QString chosen = cfg_str(_cfg, "sound_device");
    if (!device_to_open(chosen, {chosen})) return DeviceChange::none;  // the default is the choice
    _next_device_try = now + std::chrono::seconds(1);
    std::optional<QString> wanted;
    {
        std::lock_guard lk(sdl_audio_mutex());
        wanted = device_to_open(chosen, sdl_output_devices_locked());
    }
    if (!wanted) return DeviceChange::none;
    // A device that refused (busy with another program) is tried beside the open output
    // first, less often, so the default output is not closed and opened again for nothing.
    if (_refused_device) {
        _next_device_try = now + std::chrono::seconds(3);
        if (!_chosen_device_opens(*wanted)) return DeviceChange::none;
    }
    if (!_reopen_keeping_track("back to the chosen output")) return DeviceChange::failed;
    return _device_name ? DeviceChange::moved_back : DeviceChange::none;
}

bool AudioEngine::_chosen_device_opens(const QString &name) {
    std::lock_guard lk(sdl_audio_mutex());
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = cfg_int(_cfg, "sample_rate", 8000, 384000);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioSpec have;
    const QByteArray utf8 = name.toUtf8();
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(utf8.constData(), 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (id == 0) return false;
    SDL_CloseAudioDevice(id);
    return true;
}

bool AudioEngine::reopen(const Config &cfg) {
    _cfg = cfg;
    if (!audio_output_available()) return false;
    return _reopen_keeping_track("settings saved");
}

void AudioEngine::keep_config(const Config &cfg) {
    // A choice that no longer names the refused device ends the retries for it.
    if (_refused_device && cfg_str(cfg, "sound_device") != *_refused_device) {
        _refused_device.reset();
        _refused_reason.clear();
    }
    _cfg = cfg;
}

void AudioEngine::_hold_track_for_reopen() {
    // Also a fade whose thread ended when the mixer went away under it: neither cancelled
    // nor completed (a completed fade leaves the engine idle), it is still in hand.
    _fading_at_loss = _fade_spec && _fade_thread && !_fade_thread->cancelled && _shared->playing;
    _vol_at_loss = _shared->level();
    _mixer_vol_at_loss = Mix_VolumeMusic(-1);
    if (!_music) _stream_path.clear();  // nothing in hand to put back
    _stop_fade_thread(0.15);
}

bool AudioEngine::_reopen_keeping_track(const char *why) {
    _hold_track_for_reopen();
    {
        std::lock_guard lk(_shared->mixer_mutex);
        _close_mixer();
    }
    _ready = false;
    std::string error;
    bool ok = false;
    {
        std::lock_guard lk(_shared->mixer_mutex);
        ok = _open_mixer(_cfg, error);
    }
    if (!ok) {
        diag(std::string("[Audio] ") + why + ", no output opens: " + error);
        _device_lost = true;
        _next_device_try = Clock::now() + std::chrono::seconds(1);
        return false;
    }
    _ready = true;
    _resume_after_reopen();
    diag(std::string("[Audio] ") + why + ", now on: " +
         (_device_name ? _device_name->toStdString() : std::string("default")));
    return true;
}

void AudioEngine::_resume_after_reopen() {
    const bool fading = _fading_at_loss && _shared->playing && _fade_spec;
    _fading_at_loss = false;
    if (_stream_path.isEmpty()) return;
    // The level the stream comes back at, set before it starts so that not one buffer
    // sounds louder: where the fade stands now, or what a fade-in ramp or a silent start
    // had the mixer at, else the user's volume.
    int level = to_mix_volume(_shared->level());
    if (fading) {
        const FadeSpec &f = *_fade_spec;
        const double elapsed = std::chrono::duration<double>(Clock::now() - f.t0).count();
        const int step = f.duration > 0.0 ? int(std::floor(elapsed / (f.duration / FADE_STEPS))) : FADE_STEPS;
        level = step >= FADE_STEPS
                    ? 0
                    : to_mix_volume(std::max(0.0, f.start_volume * fade_gain(f.curve, double(step + 1) / FADE_STEPS)));
    } else if (_mixer_vol_at_loss >= 0 && _mixer_vol_at_loss != to_mix_volume(_vol_at_loss)) {
        level = _mixer_vol_at_loss;
    }
    std::string error;
    if (!_load(_stream_path, error)) {
        diag("[Audio] load: " + error);
        if (fading) _complete_held_fade();
        stop();
        return;
    }
    {
        std::lock_guard lk(_shared->mixer_mutex);
        Mix_VolumeMusic(level);
    }
    if (_shared->playing && !_paused) {
        // Where the clock stands now: the track went on counting while it was silent.
        const double pos = get_pos();
        if (!_start_stream(pos, error)) {
            diag("[Audio] play: " + error);
            if (fading) _complete_held_fade();
            stop();
            return;
        }
        _seek_off = pos;
        _pause_off = 0.0;
        _start_time = Clock::now();
        _stream_started = true;
    } else {
        // Paused: resume starts the new stream at the clock position. Loaded: as loaded.
        _seek_off += _pause_off;
        _pause_off = 0.0;
        _stream_started = false;
    }
    if (fading) _start_fade_thread(true);  // on along its curve, from the step due now
}

}  // namespace dj
