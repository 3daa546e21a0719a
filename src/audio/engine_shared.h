#pragma once
// What the engine's three files (transport, device, fade thread) share: the state a fade
// thread keeps alive past the engine, and the small mixer helpers each of them calls.
// Private to src/audio/; nothing outside the engine includes it.
#include "audio/audio_engine.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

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

inline void diag(const std::string &line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline int to_mix_volume(double v) {
    if (!(v > 0.0)) return 0;  // also NaN
    return int(std::lround(std::min(v, 1.0) * MIX_MAX_VOLUME));
}

inline bool mixer_is_open() { return Mix_QuerySpec(nullptr, nullptr, nullptr) != 0; }

// The mixer's hook for the end of its music stream, set at each open, and when it last
// ran: see engine_transport.cpp.
void SDLCALL note_music_end();
AudioEngine::Clock::time_point last_music_end();

}  // namespace detail

}  // namespace dj
