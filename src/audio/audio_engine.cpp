#include "audio/audio_engine.h"

#include "audio/decoder.h"

#include "audio/fade_curves.h"
#include "audio/level_meter.h"
#include "core/paths.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#endif

namespace dj {

namespace detail {

// State that outlives the engine for as long as a fade thread still needs it.
struct EngineShared {
    // Held around every mixer call a fade thread makes, and by whoever cancels a fade,
    // so that once a fade is cancelled it can never touch the mixer again.
    std::mutex mixer_mutex;
    std::atomic<bool> playing{false};  // the engine's _playing
    std::atomic<double> vol{0.85};     // the engine's _vol
    std::atomic<double> gain{1.0};     // the loudness gain of the track in hand, fixed at its play
    // What the mixer plays at for the user's volume: that volume times the track's gain.
    double level() const { return vol * gain; }
};

// One fade-out. `cancelled` and `released` change only under EngineShared::mixer_mutex.
struct FadeJob {
    std::atomic<bool> cancelled{false};  // _stop_ev of this fade
    std::atomic<bool> released{false};   // the thread will not touch the mixer any more
    std::mutex m;
    std::condition_variable cv;  // wakes the sleeping thread on cancel; signals its end
    bool finished = false;       // guarded by m
};

}  // namespace detail

namespace {

using detail::EngineShared;
using detail::FadeJob;

void diag(const std::string &line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string mix_error() {
    const char *e = Mix_GetError();
    return (e && *e) ? std::string(e) : std::string("unknown error");
}

int to_mix_volume(double v) {
    if (!(v > 0.0)) return 0;  // also NaN
    return int(std::lround(std::min(v, 1.0) * MIX_MAX_VOLUME));
}

double clamp_volume(double v) {
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, 0.0, 1.0);
}

bool mixer_is_open() { return Mix_QuerySpec(nullptr, nullptr, nullptr) != 0; }

void name_this_thread(const char *name) {
#if defined(__APPLE__)
    pthread_setname_np(name);
#elif defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

// When the mixer last let go of its music stream, at its end or at a halt: from its audio
// thread or from the halting call. The mixer is one per process, and so is this note.
std::atomic<AudioEngine::Clock::rep> g_music_end{0};

void SDLCALL note_music_end() { g_music_end = AudioEngine::Clock::now().time_since_epoch().count(); }

AudioEngine::Clock::time_point last_music_end() {
    return AudioEngine::Clock::time_point(AudioEngine::Clock::duration(g_music_end.load()));
}

void raise_cancel(EngineShared &shared, FadeJob &job) {
    {
        std::lock_guard lk(shared.mixer_mutex);
        job.cancelled = true;
    }
    // Taking the job's mutex before notifying closes the gap between the sleeper's
    // predicate check and its wait.
    { std::lock_guard lk(job.m); }
    job.cv.notify_all();
}

void wait_finished(FadeJob &job, double seconds) {
    std::unique_lock lk(job.m);
    job.cv.wait_for(lk, std::chrono::duration<double>(seconds), [&] { return job.finished; });
}

// Runs the FADE_STEPS volume steps. False when the fade was cancelled or the mixer
// refused a step; then the thread must leave the mixer alone. A new fade starts its grid
// of steps now; a fade carried on after a device re-open keeps the grid of its first
// start (`resume_t0`) and begins at the first step not yet due.
bool run_steps(EngineShared &shared, FadeJob &job, double start_volume, double duration,
               const std::string &curve, std::optional<AudioEngine::Clock::time_point> resume_t0) {
    using Clock = AudioEngine::Clock;
    const auto t0 = resume_t0.value_or(Clock::now());
    const std::chrono::duration<double> interval(duration / AudioEngine::FADE_STEPS);
    int first = 0;
    if (resume_t0 && duration > 0.0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        first = std::clamp(int(std::floor(elapsed / interval.count())), 0, AudioEngine::FADE_STEPS);
    }
    for (int i = first; i < AudioEngine::FADE_STEPS; ++i) {
        {
            std::lock_guard lk(shared.mixer_mutex);
            if (job.cancelled) return false;
            if (!mixer_is_open()) {  // the mixer refuses: end quietly, no halt, no callback
                job.released = true;
                return false;
            }
            const double t = double(i + 1) / AudioEngine::FADE_STEPS;
            Mix_VolumeMusic(to_mix_volume(std::max(0.0, start_volume * fade_gain(curve, t))));
        }
        // Absolute deadlines keep the fade at its length however long each step took;
        // a cancellation wakes the thread at once.
        const auto deadline = t0 + std::chrono::duration_cast<Clock::duration>(interval * double(i + 1));
        std::unique_lock lk(job.m);
        if (job.cv.wait_until(lk, deadline, [&] { return job.cancelled.load(); })) return false;
    }
    return true;
}

// Body of the fade thread. It touches only `shared`, `job` and the mixer, never the engine.
void run_fade(std::shared_ptr<EngineShared> shared, std::shared_ptr<FadeJob> job,
              double start_volume, double duration, std::string curve,
              std::function<void()> on_done, std::optional<AudioEngine::Clock::time_point> resume_t0) {
    name_this_thread("FadeThread");
    bool completed = false;
    if (run_steps(*shared, *job, start_volume, duration, curve, resume_t0)) {
        std::lock_guard lk(shared->mixer_mutex);
        if (!job->cancelled) {
            Mix_HaltMusic();
            Mix_VolumeMusic(to_mix_volume(shared->level()));
            shared->playing = false;
            job->released = true;
            completed = true;
        }
    }
    if (completed && on_done) {
        try {
            on_done();
        } catch (...) {
            // A failing callback must not take the program down from a background thread.
        }
    }
    on_done = nullptr;  // whatever the callback holds is released before the end is signalled
    {
        std::lock_guard lk(job->m);
        job->finished = true;
    }
    job->cv.notify_all();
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

void AudioEngine::_complete_held_fade() {
    _fading_at_loss = false;
    if (!_fade_spec) return;
    const std::function<void()> done = std::move(_fade_spec->on_done);
    _fade_spec.reset();
    if (!done) return;
    try {
        done();
    } catch (...) {
        // As on the fade thread: a failing callback changes nothing here.
    }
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

double AudioEngine::get_pos() const {
    if (!is_active()) return 0.0;
    if (_paused) return _seek_off + _pause_off;
    return _seek_off + _pause_off + _since_start();
}

bool AudioEngine::is_active() const { return _ready && _shared->playing; }

void AudioEngine::_stop_fade_thread(double wait_seconds) {
    if (!_fade_thread) return;
    std::shared_ptr<FadeJob> job = std::move(_fade_thread);
    _fade_thread.reset();
    raise_cancel(*_shared, *job);
    wait_finished(*job, wait_seconds);
}

void AudioEngine::_cancel_fade() {
    _stop_fade_thread(0.15);
    if (_ready) {
        std::lock_guard lk(_shared->mixer_mutex);
        Mix_VolumeMusic(to_mix_volume(_shared->level()));
    }
}

bool AudioEngine::_is_fading() const {
    return _fade_thread && !_fade_thread->cancelled && !_fade_thread->released;
}

void AudioEngine::fade_out(double duration, const std::string &curve, std::function<void()> on_done) {
    _stop_fade_thread(0.2);
    // An hour bounds a hand-made value; the slider offers 1 to 15 seconds.
    if (!(duration > 0.0)) duration = 0.0;
    duration = std::min(duration, 3600.0);
    // From the level the track plays at, so the curve runs down from the matched level.
    _fade_spec = FadeSpec{duration, curve, std::move(on_done), _shared->level(), Clock::now()};
    _start_fade_thread(false);
}

void AudioEngine::_start_fade_thread(bool resume) {
    if (!_fade_spec) return;
    const FadeSpec &f = *_fade_spec;
    auto job = std::make_shared<FadeJob>();
    const std::optional<Clock::time_point> resume_t0 = resume ? std::optional(f.t0) : std::nullopt;
    try {
        std::thread(run_fade, _shared, job, f.start_volume, f.duration, f.curve, f.on_done, resume_t0).detach();
    } catch (const std::system_error &e) {
        diag(std::string("[Audio] fade: ") + e.what());
        return;
    }
    _fade_thread = std::move(job);
}

}  // namespace dj
