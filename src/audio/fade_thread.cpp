// The fade thread: runs a fade-out's steps along its curve on a thread of its own, halts
// the stream at its end and calls its callback. Apart so that what the thread may touch
// (the mixer and the shared state, never the engine) is seen in one place.
#include "audio/audio_engine.h"

#include "audio/engine_shared.h"
#include "audio/fade_curves.h"

#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#endif

namespace dj {

namespace {

using detail::diag;
using detail::EngineShared;
using detail::FadeJob;
using detail::mixer_is_open;
using detail::to_mix_volume;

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
