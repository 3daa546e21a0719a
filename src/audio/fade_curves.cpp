#include "audio/fade_curves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dj {

double fade_gain(const std::string &curve, double t) {
    if (std::isnan(t)) t = 0.0;
    t = std::clamp(t, 0.0, 1.0);
    // Every curve ends exactly at silence; cos(pi/2) alone would leave a 6e-17 residue.
    if (t >= 1.0) return 0.0;
    double g;
    if (curve == "expo")
        g = 1.0 - std::pow(t, 0.4);
    else if (curve == "sine")
        g = std::cos(t * std::numbers::pi / 2.0);
    else if (curve == "log")
        g = 1.0 - std::log(1.0 + 9.0 * t) / std::log(10.0);
    else
        g = 1.0 - t;
    return std::max(0.0, g);
}

}  // namespace dj
