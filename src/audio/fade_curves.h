#pragma once
// The four fade-out curves. Pure functions, shared by the engine's fade thread and the
// curve preview of the settings window, so both always draw and play the same shape.
#include <array>
#include <string>

namespace dj {

// Known curve names, in the order the settings offer them.
inline constexpr std::array<const char *, 4> FADE_CURVE_NAMES = {"expo", "sine", "log", "linear"};

// Gain g(t) of a curve at fade progress t (0..1, clamped): 1 at the start, 0 at t = 1,
// never below 0. "expo" falls fast then slowly, "sine" starts gently, "log" is the
// logarithmic fall, and "linear" -- also for any name not listed -- is a straight line.
double fade_gain(const std::string &curve, double t);

}  // namespace dj
