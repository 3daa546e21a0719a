#pragma once
// The rules of the stage window, free of widgets: the scene state record the main window
// hands it, the countdown line, the colours and texts each refresh shows, the picture of
// its progress bar and the choice of screen. The window calls these and writes the results.
#include "ui/canvases.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

class QPaintDevice;

namespace dj {

class TrackEntry;

// What the stage window shows, built afresh on every refresh; the fields in the order the
// record lists them.
struct SceneState {
    QString event;
    QString track = QStringLiteral("—");
    QString artist;
    QString category;
    QString bpm;
    QString dancer;
    QString pos = QStringLiteral("00:00");
    double ratio = 0.0;       // position / duration, not capped
    double fade_ratio = 0.0;  // fade point / duration, capped at 1
    bool fading = false;
    QString fade_info;
};

// The countdown line: the fading text while a fade-out runs, the urgent or the early
// warning with the rounded seconds left, otherwise empty.
QString scene_fade_info(double remaining, double alert, bool fading);

// What the record is made from. `track` may be null (no current track); `pos` is the
// engine's position while it is active and 0 otherwise. With the automatic fade-out
// switched off (`fade_out_on` false) there is no fade point to count down to.
struct SceneInput {
    const TrackEntry *track = nullptr;
    QString event;
    QString dancer;
    double pos = 0.0;
    double fade_point = 0.0;
    double alert = 10.0;
    bool fading = false;
    bool fade_out_on = true;
};
SceneState scene_state_of(const SceneInput &in);

// Texts and colours that a refresh derives from the record beyond its plain texts.
struct SceneLook {
    QString style;           // "▸ LATIN", "▸ STANDARD" or empty
    QString style_color;     // of the style line
    QString category_color;  // of the category line
    QString clock_color;
    QString tempo;           // "♩ 120 BPM", or empty without a tempo
};
SceneLook scene_look(const SceneState &s);

// A line of the stage laid out to fit: `text` holds its lines separated by line feeds,
// drawn in `points`.
struct SceneFit {
    QString text;
    int points = 0;
};
// Lays `text` out in `font` on lines at most `width` px wide: broken between words where
// it can, and anywhere inside a word too wide for a line (a file name used as the title).
// When that takes more than `max_lines` lines, the font is made smaller, step by step down
// to `min_points`, where the text takes as many lines as it needs. The text itself is
// kept whole; only the blanks at the breaks are dropped. `device` gives the metrics the
// label will draw with (the screen's when null).
SceneFit scene_fit_text(const QString &text, const QFont &font, int width, int max_lines, int min_points,
                        QPaintDevice *device = nullptr);

inline constexpr int SCENE_BAR_HEIGHT = 14;
// The progress bar w pixels wide: the dark track, the played part and the fade marker.
Shapes scene_bar_shapes(int w, double ratio, double fade_ratio, bool fading);

// Which of `screens` (geometries, in the system's order) the stage window fills: with
// several, the first that is not the one holding the main window (the projector or the
// second monitor); with one, that one; none without screens. The main window is held by
// the screen it overlaps most, or by the first screen when it overlaps none.
std::optional<int> scene_screen_index(const std::vector<QRect> &screens, const QRect &main_window);

}  // namespace dj
