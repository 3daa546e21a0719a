#pragma once
// The simulated level of the level meter. It is not measured from the signal: it is
// worked out from the music volume the mixer is set to, so that it follows the volume
// slider, the fade-in ramp and every fade-out. The rule is pure (time and noise are
// inputs) so it can be checked call by call; AudioEngine::get_vu feeds it the mixer's
// volume, the wall clock and a normal draw.
namespace dj {

inline constexpr double VU_IDLE_FALL = 0.12;   // per call while idle or paused
inline constexpr double VU_BASE_SHARE = 0.65;
inline constexpr double VU_BEAT_SHARE = 0.35;  // × |sin(7.1 t + 0.3)|
inline constexpr double VU_BEAT2_SHARE = 0.2;  // × |sin(3.3 t)|
inline constexpr double VU_NOISE_SD = 0.06;    // × volume
inline constexpr double VU_ATTACK = 0.75;      // share of a rising gap closed per call
inline constexpr double VU_RELEASE = 0.25;     // share of a falling gap closed per call

// The level after one call while nothing plays or the track is paused.
double vu_idle_step(double level);
// The level the meter heads for at `volume` (0..1), wall-clock seconds `t` and a
// standard-normal draw `z` (the noise is z × 0.06 × volume), clamped to 0..1.
double vu_target(double volume, double t, double z);
// The level after one call while playing: it closes three quarters of a rising gap to
// `target` and one quarter of a falling one.
double vu_follow(double level, double target);
// A standard-normal draw from the program's one noise source, seeded once per run.
double vu_noise_draw();

}  // namespace dj
