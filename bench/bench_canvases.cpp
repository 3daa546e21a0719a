// Cost of one frame of each canvas at its real size: working out the shapes, painting
// them, and both together, as the tick does ten times a second. Painting goes through
// the widget's own render into an image, so it runs the same paintEvent as the screen.
#include "core/theme.h"
#include "ui/canvases.h"
#include "ui/drawing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <functional>

using namespace dj;

namespace {

constexpr int FRAMES = 5000;

double mean_us(const std::function<void(int)> &frame) {
    for (int i = 0; i < 50; ++i) frame(i);  // warm caches, fonts and glyphs
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < FRAMES; ++i) frame(i);
    return t.nsecsElapsed() / 1000.0 / FRAMES;
}

void report(const char *what, double compute, double paint, double both) {
    std::printf("%-28s compute %7.1f us   paint %7.1f us   compute+paint %7.1f us per frame\n", what, compute,
                paint, both);
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    apply_theme(QStringLiteral("dark_purple"));

    std::vector<double> wave(300);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = 0.5 + 0.45 * std::sin(i * 0.21) * std::cos(i * 0.037);

    // Progress canvas, 410 x 40, 300 waveform values, every marker set.
    ProgressCanvas prog;
    prog.resize(410, 40);
    QImage prog_img(410, 40, QImage::Format_ARGB32_Premultiplied);
    ProgressInput in;
    in.w = 410;
    in.h = 40;
    in.waveform = &wave;
    in.duration = 180.0;
    in.a = 30.0;
    in.b = 75.0;
    in.cues = {12.0, 48.0, 96.0, 150.0};
    in.fade_point = 90.0;
    auto prog_input = [&](int i) {
        ProgressInput f = in;
        f.ratio = (i % 1000) / 1000.0;
        f.theme = ProgressTheme::active();  // the real call reads the theme every time too
        return f;
    };
    const Shapes prog_shapes = progress_shapes(prog_input(500));
    const double p_compute = mean_us([&](int i) { volatile size_t n = progress_shapes(prog_input(i)).size(); (void)n; });
    const double p_paint = mean_us([&](int) {
        prog.set_shapes(prog_shapes);
        prog.render(&prog_img);
    });
    const double p_both = mean_us([&](int i) {
        prog.set_shapes(progress_shapes(prog_input(i)));
        prog.render(&prog_img);
    });
    report("progress 410x40 (all marks)", p_compute, p_paint, p_both);
    std::printf("    %zu shapes per frame\n", prog_shapes.size());

    // Level canvas, 410 x 36, 44 segments, peak marker and ticks.
    LevelCanvas level;
    level.resize(410, 36);
    QImage level_img(410, 36, QImage::Format_ARGB32_Premultiplied);
    auto level_at = [](int i) { return 0.3 + 0.6 * ((i % 100) / 100.0); };
    const Shapes level_pic = level_shapes(410, 36, 0.8, 0.9).shapes;
    const double l_compute = mean_us([&](int i) {
        volatile size_t n = level_shapes(410, 36, level_at(i), 0.95).shapes.size();
        (void)n;
    });
    const double l_paint = mean_us([&](int) {
        level.set_shapes(level_pic);
        level.render(&level_img);
    });
    const double l_both = mean_us([&](int i) {
        level.set_shapes(level_shapes(410, 36, level_at(i), 0.95).shapes);
        level.render(&level_img);
    });
    report("level 410x36 (44 segments)", l_compute, l_paint, l_both);
    std::printf("    %zu shapes per frame\n", level_pic.size());
    std::printf("target: under 500 us per frame for each canvas (%d frames averaged)\n", FRAMES);
    return 0;
}
