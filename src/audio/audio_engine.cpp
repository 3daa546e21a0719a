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
// refused a step; then the thread must leave the mixer alone.
bool run_steps(EngineShared &shared, FadeJob &job, double start_volume, double duration,
               const std::string &curve) {
    using Clock = AudioEngine::Clock;
    const auto t0 = Clock::now();
    const std::chrono::duration<double> interval(duration / AudioEngine::FADE_STEPS);
    for (int i = 0; i < AudioEngine::FADE_STEPS; ++i) {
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
              std::function<void()> on_done) {
    name_this_thread("FadeThread");
    bool completed = false;
    if (run_steps(*shared, *job, start_volume, duration, curve)) {
        std::lock_guard lk(shared->mixer_mutex);
        if (!job->cancelled) {
            Mix_HaltMusic();
            Mix_VolumeMusic(to_mix_volume(shared->vol));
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
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A reference of our own on the audio subsystem: closing releases it, so the next
    // open starts SDL's audio afresh (new devices, a restarted sound server).
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    _holds_sdl_audio = true;
    if (Mix_OpenAudio(rate, AUDIO_S16SYS, 2, buffer) != 0) {
        error = mix_error();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        _holds_sdl_audio = false;
        return false;
    }
    _mixer_open = true;
    Mix_VolumeMusic(to_mix_volume(_shared->vol));
    return true;
}

void AudioEngine::_free_music() {
    if (_music) {
        Mix_FreeMusic(_music);
        _music = nullptr;
    }
}

void AudioEngine::_close_mixer() {
    if (_mixer_open) {
        Mix_HaltMusic();
        _free_music();
        Mix_CloseAudio();
        _mixer_open = false;
    }
    _music = nullptr;
    if (_holds_sdl_audio) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        _holds_sdl_audio = false;
    }
}

void AudioEngine::close() {
    _stop_fade_thread(0.15);
    _close_mixer();
    _ready = false;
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
    if (apply && _ready && !fading) Mix_VolumeMusic(to_mix_volume(v));
}

void AudioEngine::_apply_volume() {
    if (_ready) Mix_VolumeMusic(to_mix_volume(_shared->vol));
}

bool AudioEngine::_load(const QString &path, std::string &error) {
    Mix_HaltMusic();
    _free_music();
    const QByteArray file = path_to_native(path);
    _music = open_music_stream(file, error);
    return _music != nullptr;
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

bool AudioEngine::play(const QString &path, double start, bool silent_start) {
    if (!_ready) return false;
    _halt_and_cancel_fade();
    std::string error;
    if (!_load(path, error)) {
        diag("[Audio] play: " + error);
        return false;
    }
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

bool AudioEngine::load_only(const QString &path) {
    if (!_ready) return false;
    _halt_and_cancel_fade();
    std::string error;
    if (!_load(path, error)) {
        diag("[Audio] load: " + error);
        return false;
    }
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
    if (!_ready) return;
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
    _apply_volume();
    if (was_running) {
        if (!_start_stream(pos, error)) {
            // The old stream is gone already; the flags stay, as after any failed seek.
            diag("[Audio] seek: " + error);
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
    const double v = mix >= 0 ? double(mix) / MIX_MAX_VOLUME : double(_shared->vol);
    const double t = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    _vu_sim = vu_follow(_vu_sim, vu_target(v, t, vu_noise_draw()));
    return _vu_sim;
}

bool AudioEngine::health_check() const { return _ready && mixer_is_open(); }

bool AudioEngine::emergency_reinit(const Config &cfg) {
    {
        // Under the fade lock, so a fade thread never calls into a mixer being closed; it
        // finds the mixer closed at its next step and ends quietly.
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
        return false;
    }
    _ready = true;
    return true;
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
        Mix_VolumeMusic(to_mix_volume(_shared->vol));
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
    const double start_volume = _shared->vol;
    auto job = std::make_shared<FadeJob>();
    try {
        std::thread(run_fade, _shared, job, start_volume, duration, curve, std::move(on_done)).detach();
    } catch (const std::system_error &e) {
        diag(std::string("[Audio] fade: ") + e.what());
        return;
    }
    _fade_thread = std::move(job);
}

}  // namespace dj
