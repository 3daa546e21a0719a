// Timing of the engine's fades on SDL's dummy driver: how long a fade really lasts
// against its nominal length, how late each of the 100 volume steps reaches the mixer,
// what a cancellation costs the calling thread, and what a seek (a full reload) costs.
// Run: bench_fade
#include "bench_support.h"

#include "audio/audio_engine.h"
#include "core/config.h"
#include "support/wav_fixture.h"

#include <SDL_mixer.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <thread>
#include <vector>

using namespace dj;
using Clock = AudioEngine::Clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void stats(const char *what, std::vector<double> v, const char *unit) {
    std::sort(v.begin(), v.end());
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    std::printf("%-44s n=%3zu  mean %8.3f  median %8.3f  max %8.3f %s\n", what, v.size(), mean, v[v.size() / 2],
                v.back(), unit);
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    if (!bench::write_bench_tone(tone, 40.0, 1000.0, 16384.0 / 32767.0)) return 1;

    Config cfg = DEFAULT_CFG;
    cfg["volume"] = 1.0;
    AudioEngine eng(cfg);
    if (!eng.ready()) {
        std::printf("audio engine not ready\n");
        return 1;
    }

    for (double nominal : {1.0, 3.0}) {
        std::vector<double> overrun, lateness;
        for (int run = 0; run < 3; ++run) {
            eng.play(tone);
            std::atomic<bool> done{false};
            std::atomic<Clock::rep> done_at{0};
            const auto t0 = Clock::now();
            eng.fade_out(nominal, "linear", [&] {
                done_at = Clock::now().time_since_epoch().count();
                done = true;
            });
            // From full volume a linear fade changes the mixer value at every step, so
            // each change marks one step; its delay against the step's deadline is the
            // thread's wake-up lateness (plus this loop's 0.1 ms sampling).
            const double interval = nominal / AudioEngine::FADE_STEPS;
            int last = Mix_VolumeMusic(-1), step = 0;
            while (!done) {
                const int v = Mix_VolumeMusic(-1);
                if (v != last && step < AudioEngine::FADE_STEPS) {
                    lateness.push_back(ms(Clock::now() - t0) - step * interval * 1000.0);
                    ++step;
                    last = v;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            overrun.push_back(ms(Clock::time_point(Clock::duration(done_at.load())) - t0) - nominal * 1000.0);
        }
        char label[64];
        std::snprintf(label, sizeof label, "%.0f s fade: end after nominal length", nominal);
        stats(label, overrun, "ms");
        std::snprintf(label, sizeof label, "%.0f s fade: step lateness", nominal);
        stats(label, lateness, "ms");
    }

    std::vector<double> cancel_us;
    for (int i = 0; i < 30; ++i) {
        eng.play(tone);
        eng.fade_out(5.0, "expo");
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + i % 7));
        const auto t = Clock::now();
        eng._cancel_fade();
        cancel_us.push_back(ms(Clock::now() - t) * 1000.0);
    }
    stats("_cancel_fade() during a fade", cancel_us, "us");

    std::vector<double> seek_ms;
    eng.play(tone);
    for (int i = 0; i < 30; ++i) {
        const auto t = Clock::now();
        eng.seek(tone, 1.0 + i);
        seek_ms.push_back(ms(Clock::now() - t));
    }
    stats("seek() of a 40 s WAV while playing", seek_ms, "ms");
    eng.close();
    return 0;
}
