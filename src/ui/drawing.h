#pragma once
// The pictures of the progress canvas and the level canvas, as shape lists computed from
// their inputs alone. No widgets here: the window reads its state, calls these and hands
// the result to the canvas. Coordinates are canvas pixels from the top-left corner, with
// the half-open edges described in canvases.h.
#include "ui/canvases.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace dj {

// Colours and the letter font of the progress picture; `active()` reads the current theme.
struct ProgressTheme {
    QColor ground;       // BG3
    QColor played;       // ACCENT darkened by 55
    QColor unplayed;     // ACCENT lightened by 15
    QColor strip;        // ACCENT
    QColor strip_fading; // RED
    QColor knob;         // ACCENT2
    QColor a_point;      // GREEN
    QColor b_point;      // RED
    QColor cue;          // YELLOW
    QColor fade_point;   // ORANGE
    QFont letters;       // FSMALL

    static ProgressTheme active();
};

struct ProgressInput {
    int w = 0;
    int h = 0;
    double ratio = 0.0;                              // nominally 0..1; beyond 1 reads as 1
    const std::vector<double> *waveform = nullptr;  // values 0..1, or none
    bool show_waveform = true;
    std::optional<double> duration;                  // of the track in hand; markers need it above 0
    std::optional<double> a, b;                      // A and B points, seconds
    std::array<std::optional<double>, 4> cues{};     // the track's cue slots, seconds
    double fade_point = 0.0;                         // seconds
    bool fading = false;
    ProgressTheme theme = ProgressTheme::active();
};

// Ground, waveform bars, markers (A, B, cues, fade point), progress strip and knob, in
// painting order. A canvas narrower than 2 pixels is not laid out yet: no shapes.
Shapes progress_shapes(const ProgressInput &in);

struct LevelTheme {
    QColor ground;     // BG3
    QColor tick;       // TEXT3
    QColor db_normal;  // TEXT2
    QColor db_none;    // TEXT3
    QColor off_ground; // BG4, the canvas while the meter is switched off

    static LevelTheme active();
};

struct DbLabel {
    QString text;
    QColor color;
};

struct LevelPicture {
    Shapes shapes;
    std::optional<DbLabel> label;  // none: leave the decibel label as it is
};

inline constexpr int LEVEL_SEGMENTS = 44;

// The 44-segment meter with its peak marker and scale ticks, and the decibel readout.
LevelPicture level_shapes(int w, int h, double level, double peak, const LevelTheme &theme);
LevelPicture level_shapes(int w, int h, double level, double peak);

// The level canvas while the meter is switched off: plain BG4 ground, empty readout.
LevelPicture level_off_picture(int w, int h, const LevelTheme &theme);
LevelPicture level_off_picture(int w, int h);

}  // namespace dj
