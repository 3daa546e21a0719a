#include "audio/level_meter.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace dj {

double vu_idle_step(double level) { return std::max(0.0, level - VU_IDLE_FALL); }

double vu_target(double volume, double t, double z) {
    if (!(volume > 0.0)) volume = 0.0;  // also NaN: silence
    const double beat = volume * (VU_BASE_SHARE + VU_BEAT_SHARE * std::abs(std::sin(7.1 * t + 0.3))) +
                        volume * VU_BEAT2_SHARE * std::abs(std::sin(3.3 * t));
    const double noise = volume > 0.0 ? z * VU_NOISE_SD * volume : 0.0;
    const double target = beat + noise;
    if (std::isnan(target)) return 0.0;
    return std::clamp(target, 0.0, 1.0);
}

double vu_follow(double level, double target) {
    level += (target - level) * (target > level ? VU_ATTACK : VU_RELEASE);
    return std::max(0.0, level);
}

double vu_noise_draw() {
    // Seeded once, on the first draw of the run. Only the user-interface thread draws;
    // thread_local keeps any other caller from racing on the generator.
    static thread_local std::mt19937 gen{std::random_device{}()};
    static thread_local std::normal_distribution<double> normal(0.0, 1.0);
    return normal(gen);
}

}  // namespace dj
