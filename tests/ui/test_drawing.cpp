/*
 * Checks drawing at three levels: the functions that turn a ProgressInput, or a level and a peak,
 * into a list of shapes; the canvases that paint such a list; and the main window that supplies
 * the track's markers. Shape tests compare boxes, colours and stacking order, as later shapes
 * cover earlier ones, while painting tests render a canvas into an image and read single pixels
 * back. Hex colours belong to the dark_purple theme, which init applies before each test because
 * one of them switches themes. Positions are worked out for a canvas 410 pixels wide unless a test
 * sets its own width.
 */
#include "support/test_env.h"

#include "support/app_support.h"

#include "core/theme.h"
#include "ui/canvases.h"
#include "ui/drawing.h"

#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace dj;

namespace {

constexpr int W = 410;
constexpr int PH = 40;  // progress canvas height
constexpr int LH = 36;  // level canvas height
// Fed in as ratio, amplitude, duration, level and peak. It compares false with everything, so a
// plain range check can let it through, and converting it to int is undefined.
const double NaN = std::numeric_limits<double>::quiet_NaN();

QString hex(const QColor &c) { return c.name(); }

// Keeps the drawing order of the input. With the default kind, the letter beside a marker is left
// out although it has the marker's colour, so a marker counts as one shape.
Shapes of_color(const Shapes &all, const QString &color, Shape::Kind kind = Shape::Rect) {
    Shapes out;
    for (const Shape &s : all)
        if (s.kind == kind && hex(s.color) == color) out.push_back(s);
    return out;
}

// The waveform bars are the rectangles in either shade.
Shapes bars_of(const Shapes &all, const ProgressTheme &t) {
    Shapes out;
    for (const Shape &s : all)
        if (s.kind == Shape::Rect && (s.color == t.played || s.color == t.unplayed)) out.push_back(s);
    return out;
}

// Holds only a pointer to the waveform, so the caller's vector must outlive the input; nullptr
// means no waveform. The fade point is set here, but markers also need a duration, which the tests
// that expect them set themselves.
ProgressInput base_input(const std::vector<double> *wave, double ratio = 0.5) {
    ProgressInput in;
    in.w = W;
    in.h = PH;
    in.ratio = ratio;
    in.waveform = wave;
    in.fade_point = 90.0;
    return in;
}

// The colour of logical pixel (x, y), or "mixed" when its device pixels differ (a blurred edge).
QString pixel(const QImage &img, int x, int y) {
    // Whole ratios only: at 2, logical pixel (10, 20) is the 2 by 2 block starting at device pixel
    // (20, 40), and all four must agree. A ratio of 1.5 would be cut to 1 and read the wrong
    // places.
    const int d = int(img.devicePixelRatio());
    const QColor c = img.pixelColor(x * d, y * d);
    for (int dy = 0; dy < d; ++dy)
        for (int dx = 0; dx < d; ++dx)
            if (img.pixelColor(x * d + dx, y * d + dy) != c) return QStringLiteral("mixed");
    return c.name();
}

QImage render(ShapeCanvas &cv, int w, int h, qreal dpr) {
    cv.resize(w, h);
    QImage img(int(w * dpr), int(h * dpr), QImage::Format_ARGB32_Premultiplied);
    // Set before painting, so that the canvas draws in logical coordinates and the image scales
    // them: 300 by 40 at ratio 2 fills 600 by 80 device pixels.
    img.setDevicePixelRatio(dpr);
    // A colour none of the pixel checks expects, so a spot the canvas leaves unpainted shows up as
    // a mismatch.
    img.fill(Qt::magenta);
    cv.render(&img);
    return img;
}

}  // namespace

class TestDrawing : public QObject {
    Q_OBJECT

    std::vector<double> wave_ = std::vector<double>(300, 0.5);

private slots:
    // Also undoes the theme left behind by theme_shades, whose last row applies neon.
    void init() { apply_theme(QStringLiteral("dark_purple")); }

    void not_laid_out_draws_nothing_data() {
        QTest::addColumn<int>("w");
        QTest::newRow("zero") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("negative") << -20;
    }
    void not_laid_out_draws_nothing() {
        QFETCH(int, w);
        ProgressInput in = base_input(&wave_);
        in.w = w;
        // With a duration the fade marker would be due as well, so an empty list shows that the
        // width alone stops all drawing.
        in.duration = 100.0;
        QVERIFY(progress_shapes(in).empty());
        const LevelPicture pic = level_shapes(w, LH, 0.8, 0.9);
        QVERIFY(pic.shapes.empty());
        QVERIFY(!pic.label.has_value());
    }

    void strip_knob_and_shades_data() {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("fading");
        QTest::addColumn<int>("filled");  // 0: no strip
        QTest::addColumn<int>("played");  // bars in the played shade
        // Bar i is expected in the played shade when i / 300 <= ratio. At 0.0 that is bar 0 alone;
        // at 0.5 it is bars 0 to 150, hence 151 and not 150.
        QTest::newRow("start") << 0.0 << false << 0 << 1;
        QTest::newRow("half") << 0.5 << false << 205 << 151;
        QTest::newRow("half fading") << 0.5 << true << 205 << 151;
        QTest::newRow("beyond end") << 1.2 << false << 410 << 300;
        QTest::newRow("end fading") << 1.0 << true << 410 << 300;
        // The strip stops at zero width, but the shades follow the ratio as given: 0 <= -0.3 is
        // false, so not even bar 0 is played. A ratio that is not a number behaves like 0.0
        // instead and keeps one played bar.
        QTest::newRow("before start") << -0.3 << false << 0 << 0;
        QTest::newRow("not a number") << NaN << false << 0 << 1;
    }
    void strip_knob_and_shades() {
        QFETCH(double, ratio);
        QFETCH(bool, fading);
        QFETCH(int, filled);
        QFETCH(int, played);
        ProgressInput in = base_input(&wave_, ratio);
        in.fading = fading;
        const Shapes shapes = progress_shapes(in);

        // The ground must be first in the list, or it would paint over everything before it.
        QCOMPARE(shapes.front().kind, Shape::Rect);
        QCOMPARE(shapes.front().box, QRect(0, 0, W, PH));
        QCOMPARE(hex(shapes.front().color), QStringLiteral("#1c1c2e"));

        const Shapes bars = bars_of(shapes, in.theme);
        QCOMPARE(int(bars.size()), 300);
        QCOMPARE(int(of_color(shapes, hex(in.theme.played)).size()), played);
        // The count alone would accept played bars anywhere; this requires them to be an unbroken
        // run from the left.
        for (int i = 0; i < played; ++i) QCOMPARE(bars[i].color, in.theme.played);

        const QString strip_colour = fading ? QStringLiteral("#ef4444") : QStringLiteral("#7c3aed");
        const Shapes strips = of_color(shapes, strip_colour);
        if (filled == 0) {
            QVERIFY(strips.empty());
        } else {
            QCOMPARE(int(strips.size()), 1);
            QCOMPARE(strips[0].box, QRect(0, PH - 5, filled, 5));
        }

        const Shape &knob = shapes.back();  // on top of everything
        QCOMPARE(knob.kind, Shape::Ellipse);
        QCOMPARE(hex(knob.color), QStringLiteral("#a78bfa"));
        // Centred on the end of the strip, so at ratio 0 the box starts at x = -6 and half the
        // knob lies outside the canvas. It also reaches 2 pixels below the bottom edge: 26 + 16 =
        // 42 against a height of 40.
        QCOMPARE(knob.box, QRect(filled - 6, PH - 14, 12, 16));
    }

    void bar_geometry_data() {
        QTest::addColumn<int>("i");
        QTest::addColumn<double>("a");
        QTest::addColumn<QRect>("box");
        // Bar i runs from floor(i * 410 / 300) to the same value for i + 1: bar 1 from 1.37 to
        // 2.73 gives columns 1 to 2, one pixel wide. Heights fit a band of 33 rows centred on
        // 16.5: amplitude 0.5 reaches from 8.25 to 24.75, cut to 8 and 24, so 16 rows.
        QTest::newRow("half height") << 1 << 0.5 << QRect(1, 8, 1, 16);
        QTest::newRow("silent bar keeps 2 px") << 0 << 0.0 << QRect(0, 15, 1, 2);
        // Half of 0.03 * 33 is about 0.5, less than the minimum of one pixel each side of the
        // centre, so the bar comes out exactly like a silent one.
        QTest::newRow("below one pixel") << 7 << 0.03 << QRect(9, 15, 1, 2);
        QTest::newRow("full height") << 150 << 1.0 << QRect(205, 0, 1, 33);
        QTest::newRow("last bar reaches the edge") << 299 << 0.25 << QRect(408, 12, 2, 8);
        // Bars are not equally wide: bar 10 runs from 13.67 to 15.03, cut to 13 and 15, so it gets
        // two columns where bar 1 gets one. Rounding the width separately would leave gaps or
        // overlaps.
        QTest::newRow("over full is full") << 10 << 3.0 << QRect(13, 0, 2, 33);
        QTest::newRow("not a number is silent") << 10 << NaN << QRect(13, 15, 2, 2);
    }
    void bar_geometry() {
        QFETCH(int, i);
        QFETCH(double, a);
        QFETCH(QRect, box);
        std::vector<double> wave(300, 0.5);
        wave[i] = a;
        const ProgressInput in = base_input(&wave);
        const Shapes bars = bars_of(progress_shapes(in), in.theme);
        QCOMPARE(int(bars.size()), 300);
        QCOMPARE(bars[i].box, box);
    }

    void narrow_canvas_gives_zero_width_bars() {
        ProgressInput in = base_input(&wave_);
        in.w = 100;
        const Shapes bars = bars_of(progress_shapes(in), in.theme);
        // 300 values over 100 columns: two of every three bars have no width and are not
        // drawn; what remains covers each column exactly once.
        QCOMPARE(int(bars.size()), 100);
        // Counts how many bars lie over each column. With floor(i / 3) as the left edge, only bars
        // 2, 5, 8 and so on reach into a new column, which gives the 100 that remain. The at()
        // call throws if a bar runs past the canvas.
        std::vector<int> cover(100, 0);
        for (const Shape &s : bars) {
            QVERIFY(s.box.width() > 0);
            for (int x = s.x0(); x < s.x1(); ++x) ++cover.at(x);
        }
        for (int x = 0; x < 100; ++x) QCOMPARE(cover[x], 1);
    }

    void waveform_absent_data() {
        QTest::addColumn<int>("which");
        QTest::newRow("no waveform") << 0;
        QTest::newRow("empty list") << 1;
        QTest::newRow("waveforms switched off") << 2;
    }
    void waveform_absent() {
        QFETCH(int, which);
        const std::vector<double> empty;
        // The empty vector is a separate case from nullptr: the pointer is valid, but there are no
        // values to divide the width by.
        ProgressInput in = base_input(which == 0 ? nullptr : which == 1 ? &empty : &wave_);
        in.show_waveform = which != 2;
        in.duration = 100.0;
        in.a = 10.0;
        const Shapes shapes = progress_shapes(in);
        QVERIFY(bars_of(shapes, in.theme).empty());
        // Ground, A marker and letter, fade marker and letter, strip, knob.
        QCOMPARE(int(shapes.size()), 7);
        QCOMPARE(shapes.front().box, QRect(0, 0, W, PH));
        QCOMPARE(shapes.back().kind, Shape::Ellipse);
    }

    void markers_in_order() {
        ProgressInput in = base_input(&wave_);
        in.duration = 100.0;
        in.a = 10.0;
        in.b = 20.0;
        // The unset second cue must draw nothing and must not end the row of cues. The third lies
        // past the 100 seconds and is held at the right edge.
        in.cues = {30.0, std::nullopt, 250.0, 40.0};
        in.fade_point = 90.0;
        const Shapes shapes = progress_shapes(in);
        QStringList got;
        // Leaves out the ground at the front and the knob at the back; bars and strip are skipped
        // by colour, so only markers and letters remain, in drawing order.
        for (size_t k = 1; k + 1 < shapes.size(); ++k) {
            const Shape &s = shapes[k];
            if (s.color == in.theme.played || s.color == in.theme.unplayed || s.color == in.theme.strip) continue;
            if (s.kind == Shape::Text) {
                QCOMPARE(s.font, FSMALL());
                got << QStringLiteral("%1@%2,%3 %4").arg(s.text).arg(s.box.left()).arg(s.box.top()).arg(hex(s.color));
            } else {
                QCOMPARE(s.kind, Shape::Rect);
                got << QStringLiteral("[%1,%2)x[%3,%4) %5")
                           .arg(s.x0()).arg(s.x1()).arg(s.y0()).arg(s.y1()).arg(hex(s.color));
            }
        }
        // A marker is two pixels wide around its position: A at 10 of 100 seconds is x = 41, so
        // [40,42), with its letter starting at 41. The order is A, B, the cues by index, then the
        // fade point, so where two markers meet the later one stays visible.
        const QStringList want = {
            "[40,42)x[0,40) #10b981",   "A@41,1 #10b981",          "[81,83)x[0,40) #ef4444",
            "B@82,1 #ef4444",           "[122,124)x[0,40) #fcd34d", "[409,411)x[0,40) #fcd34d",
            "[163,165)x[0,40) #fcd34d", "[368,370)x[0,40) #f59e0b", "▼@369,0 #f59e0b",
        };
        QCOMPARE(got, want);
    }

    void marker_beyond_end_sits_at_right_edge_data() {
        QTest::addColumn<double>("seconds");
        QTest::newRow("at the end") << 100.0;
        QTest::newRow("just after") << 100.5;
        // Without a limit the position would be 4.1e12 pixels, far beyond an int, so it has to be
        // held at the edge before it is converted.
        QTest::newRow("far after") << 1e12;
    }
    void marker_beyond_end_sits_at_right_edge() {
        QFETCH(double, seconds);
        ProgressInput in = base_input(&wave_);
        in.duration = 100.0;
        in.fade_point = seconds;
        in.cues[1] = seconds;
        const Shapes fade = of_color(progress_shapes(in), QStringLiteral("#f59e0b"));
        const Shapes cue = of_color(progress_shapes(in), QStringLiteral("#fcd34d"));
        QCOMPARE(int(fade.size()), 1);
        // The position is held at 410, so the marker covers 409 and 410. Only its first column
        // lies on the canvas, and that is enough to keep it visible.
        QCOMPARE(fade[0].box, QRect(W - 1, 0, 2, PH));
        QCOMPARE(int(cue.size()), 1);
        QCOMPARE(cue[0].box, QRect(W - 1, 0, 2, PH));
    }

    void no_duration_no_markers_data() {
        QTest::addColumn<std::optional<double>>("duration");
        QTest::newRow("unknown") << std::optional<double>();
        QTest::newRow("zero") << std::optional<double>(0.0);
        QTest::newRow("negative") << std::optional<double>(-5.0);
        QTest::newRow("not a number") << std::optional<double>(NaN);
    }
    void no_duration_no_markers() {
        QFETCH(std::optional<double>, duration);
        ProgressInput in = base_input(&wave_);
        in.duration = duration;
        in.a = 10.0;
        in.b = 20.0;
        in.cues = {30.0, 31.0, 32.0, 33.0};
        // A, B, all four cues and the fade point are set, yet none may appear: without a positive
        // duration there is nothing to scale them by.
        const Shapes shapes = progress_shapes(in);
        QCOMPARE(int(shapes.size()), 1 + 300 + 2);  // ground, bars, strip, knob
        for (const Shape &s : shapes) QVERIFY(s.kind != Shape::Text);
    }

    void theme_shades_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("played");
        QTest::addColumn<QString>("unplayed");
        // Played is the theme's strip colour less 55 on each channel, unplayed the same colour
        // plus 15. From #7c3aed, 124 - 55 = 69 (45) and 124 + 15 = 139 (8b). Channels stop at 0
        // and 255, as the next two rows show.
        QTest::newRow("dark_purple") << "dark_purple" << "#4503b6" << "#8b49fc";
        QTest::newRow("dark_blue, clamped at 0") << "dark_blue" << "#002cb4" << "#3472fa";
        QTest::newRow("neon, clamped at 255") << "neon" << "#00c851" << "#0fff97";
    }
    void theme_shades() {
        QFETCH(QString, theme);
        QFETCH(QString, played);
        QFETCH(QString, unplayed);
        apply_theme(theme);
        const ProgressInput in = base_input(&wave_, 0.5);
        const Shapes bars = bars_of(progress_shapes(in), in.theme);
        QCOMPARE(hex(bars.front().color), played);
        QCOMPARE(hex(bars.back().color), unplayed);
    }

    void level_segments_and_label_data() {
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("lit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");
        // Lit segments are the whole part of level * 44: 0.8 gives 35.2, so 35. The label is 20 *
        // log10(level), here -1.94, and turns amber only above 0.75 and red only above 0.88.
        QTest::newRow("0.8") << 0.8 << 35 << "-1.9 dB" << "#f0a000";
        QTest::newRow("full") << 1.0 << 44 << "+0.0 dB" << "#ff3030";
        // The limit itself still counts as silence, so the label shows the infinity sign and not
        // -40.0 dB.
        QTest::newRow("0.01 is silence") << 0.01 << 0 << "–∞" << "#64748b";
        QTest::newRow("silence") << 0.0 << 0 << "–∞" << "#64748b";
        QTest::newRow("half") << 0.5 << 22 << "-6.0 dB" << "#94a3b8";
        QTest::newRow("just above 0.75") << 0.76 << 33 << "-2.4 dB" << "#f0a000";
        QTest::newRow("0.75 is not amber") << 0.75 << 33 << "-2.5 dB" << "#94a3b8";
        QTest::newRow("just above 0.88") << 0.89 << 39 << "-1.0 dB" << "#ff3030";
        // The segments stop at 44 but the label does not: 20 * log10(1.5) is 3.5, so an overload
        // can still be read.
        QTest::newRow("over full") << 1.5 << 44 << "+3.5 dB" << "#ff3030";
        QTest::newRow("not a number") << NaN << 0 << "–∞" << "#64748b";
    }
    void level_segments_and_label() {
        QFETCH(double, level);
        QFETCH(int, lit);
        QFETCH(QString, text);
        QFETCH(QString, color);
        // The peak is 0 because a peak marker is a rectangle starting at y = 1, which would end in
        // the QFAIL branch below.
        const LevelPicture pic = level_shapes(W, LH, level, 0.0);
        QCOMPARE(pic.shapes.front().box, QRect(0, 0, W, LH));
        QCOMPARE(hex(pic.shapes.front().color), QStringLiteral("#1c1c2e"));
        int lit_seen = 0, unlit_seen = 0, highlights = 0;
        for (size_t k = 1; k < pic.shapes.size(); ++k) {
            const Shape &s = pic.shapes[k];
            if (s.kind != Shape::Rect) continue;
            // The three kinds of rectangle are told apart by their rows alone: a lit segment spans
            // 2 to 31, its highlight 2 to 6 and an unlit one 3 to 32. A change in the vertical
            // layout has to be repeated here and in the tests that filter on y0.
            if (s.y0() == 2 && s.y1() == LH - 5) {
                QCOMPARE(unlit_seen, 0);  // the lit ones come first, from the left
                ++lit_seen;
            } else if (s.y0() == 2 && s.y1() == 6) {
                ++highlights;
            } else if (s.y0() == 3 && s.y1() == LH - 4) {
                ++unlit_seen;
            } else {
                QFAIL(qPrintable(QStringLiteral("unexpected rectangle at y %1..%2").arg(s.y0()).arg(s.y1())));
            }
        }
        QCOMPARE(lit_seen, lit);
        QCOMPARE(highlights, lit);
        QCOMPARE(unlit_seen, LEVEL_SEGMENTS - lit);
        QVERIFY(pic.label.has_value());
        QCOMPARE(pic.label->text, text);
        QCOMPARE(hex(pic.label->color), color);
    }

    void level_colour_split() {
        QStringList lit, highlight, unlit;
        for (const Shape &s : level_shapes(W, LH, 1.0, 0.0).shapes)
            if (s.kind == Shape::Rect && s.y0() == 2) (s.y1() == 6 ? highlight : lit) << hex(s.color);
        for (const Shape &s : level_shapes(W, LH, 0.0, 0.0).shapes)
            if (s.kind == Shape::Rect && s.y0() == 3) unlit << hex(s.color);
        // The colour belongs to the segment's place and not to the level: 24 green, 8
        // yellow-green, 6 amber and 6 red, together 44. Lit, highlight and unlit shades change at
        // the same segments.
        auto bands = [](const char *a, const char *b, const char *c, const char *d) {
            QStringList l;
            for (int i = 0; i < 24; ++i) l << a;
            for (int i = 0; i < 8; ++i) l << b;
            for (int i = 0; i < 6; ++i) l << c;
            for (int i = 0; i < 6; ++i) l << d;
            return l;
        };
        QCOMPARE(lit, bands("#00c060", "#90d000", "#f0a000", "#ff3030"));
        QCOMPARE(highlight, bands("#28e888", "#b8f828", "#ffc828", "#ff5858"));
        QCOMPARE(unlit, bands("#003318", "#2a3800", "#3a2600", "#3a0808"));
    }

    void segment_edges_data() {
        QTest::addColumn<int>("i");
        QTest::addColumn<int>("x0");
        QTest::addColumn<int>("x1");
        QTest::newRow("first") << 0 << 0 << 8;
        QTest::newRow("second") << 1 << 9 << 17;
        QTest::newRow("third") << 2 << 18 << 26;
        // The spacing is not a whole number: starts of 0, 9 and 18 suggest 9, but 43 * 9 is 387
        // and the last segment starts at 401. The fraction has to be carried along and cut only
        // for each start.
        QTest::newRow("last") << 43 << 401 << 409;
    }
    void segment_edges() {
        QFETCH(int, i);
        QFETCH(int, x0);
        QFETCH(int, x1);
        Shapes segs;
        for (const Shape &s : level_shapes(W, LH, 0.0, 0.0).shapes)
            if (s.kind == Shape::Rect && s.y0() == 3) segs.push_back(s);
        QCOMPARE(int(segs.size()), LEVEL_SEGMENTS);
        QCOMPARE(segs[i].x0(), x0);
        QCOMPARE(segs[i].x1(), x1);
    }

    void peak_marker_data() {
        QTest::addColumn<double>("peak");
        QTest::addColumn<int>("x0");  // -1: no marker
        QTest::addColumn<int>("x1");
        QTest::newRow("0.01 draws none") << 0.01 << -1 << -1;
        QTest::newRow("zero draws none") << 0.0 << -1 << -1;
        QTest::newRow("not a number draws none") << NaN << -1 << -1;
        // The marker starts one pixel before floor(peak * 410) and is two wide: 0.011 gives 4.51,
        // cut to 4, so 3 to 5. At full scale it would be 409 to 411 and is cut at 410.
        QTest::newRow("just above 0.01") << 0.011 << 3 << 5;
        QTest::newRow("half") << 0.5 << 204 << 206;
        QTest::newRow("full is cut at the edge") << 1.0 << 409 << 410;
    }
    void peak_marker() {
        QFETCH(double, peak);
        QFETCH(int, x0);
        QFETCH(int, x1);
        const Shapes white = of_color(level_shapes(W, LH, 0.3, peak).shapes, QStringLiteral("#ffffff"));
        if (x0 < 0) {
            QVERIFY(white.empty());
            return;
        }
        QCOMPARE(int(white.size()), 1);
        QCOMPARE(white[0].box, QRect(x0, 1, x1 - x0, LH - 2));
    }

    void level_ticks() {
        const Shapes lines = of_color(level_shapes(W, LH, 0.6, 0.7).shapes, QStringLiteral("#64748b"), Shape::Line);
        QList<int> xs;
        for (const Shape &s : lines) {
            xs << s.box.left();
            // A line keeps its two end points in the corners of its box, so equal left and right
            // mean a vertical tick. QRect counts its bottom row as inside, hence LH and not LH -
            // 1.
            QCOMPARE(s.box.bottomRight(), QPoint(s.box.left(), LH));
            QCOMPARE(s.box.top(), LH - 4);
        }
        QCOMPARE(xs, (QList<int>{0, 82, 205, 287, 356, 410}));
    }

    void level_switched_off() {
        const LevelPicture pic = level_off_picture(W, LH);
        QCOMPARE(int(pic.shapes.size()), 1);
        QCOMPARE(pic.shapes[0].box, QRect(0, 0, W, LH));
        QCOMPARE(hex(pic.shapes[0].color), QStringLiteral("#242438"));
        QVERIFY(pic.label.has_value());
        // Switched off still yields a label, only with no text; a canvas that is not laid out
        // yields none at all.
        QVERIFY(pic.label->text.isEmpty());
    }

    // The painted picture, at normal and doubled pixel density: whole-pixel edges stay
    // hard, so each logical pixel comes out in exactly its shape's colour.
    void painted_progress_data() {
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("1x") << qreal(1);
        QTest::newRow("2x") << qreal(2);
    }
    void painted_progress() {
        QFETCH(qreal, dpr);
        const std::vector<double> full(300, 1.0);
        ProgressInput in = base_input(&full, 0.5);
        // One column per value, so each bar is exactly one pixel wide and bar i is column i. The
        // strip then ends at 150 and the knob covers 144 to 156.
        in.w = 300;
        in.duration = 100.0;
        in.fade_point = 80.0;  // x = 240, covering pixels 239 and 240
        ProgressCanvas cv;
        cv.set_shapes(progress_shapes(in));
        const QImage img = render(cv, 300, PH, dpr);
        QCOMPARE(pixel(img, 10, 20), QStringLiteral("#4503b6"));   // played bar
        QCOMPARE(pixel(img, 238, 20), QStringLiteral("#8b49fc"));  // unplayed bar beside the marker
        QCOMPARE(pixel(img, 239, 20), QStringLiteral("#f59e0b"));
        QCOMPARE(pixel(img, 240, 20), QStringLiteral("#f59e0b"));
        QCOMPARE(pixel(img, 241, 20), QStringLiteral("#8b49fc"));
        // Full bars end before row 33 and the strip starts at row 35, so row 34 is the gap in
        // which the ground shows.
        QCOMPARE(pixel(img, 250, 34), QStringLiteral("#1c1c2e"));  // ground under the bars
        QCOMPARE(pixel(img, 10, 37), QStringLiteral("#7c3aed"));   // strip
        QCOMPARE(pixel(img, 140, 39), QStringLiteral("#7c3aed"));  // strip beside the knob
        QCOMPARE(pixel(img, 150, 30), QStringLiteral("#a78bfa"));  // knob centre
        QCOMPARE(pixel(img, 200, 39), QStringLiteral("#1c1c2e"));  // past the strip
    }

    void painted_level() {
        LevelCanvas cv;
        cv.set_shapes(level_shapes(300, LH, 0.5, 0.75).shapes);
        const QImage img = render(cv, 300, LH, 1);
        QCOMPARE(pixel(img, 2, 20), QStringLiteral("#00c060"));    // lit
        QCOMPARE(pixel(img, 2, 3), QStringLiteral("#28e888"));     // its highlight
        QCOMPARE(pixel(img, 295, 20), QStringLiteral("#3a0808"));  // unlit red
        QCOMPARE(pixel(img, 295, 2), QStringLiteral("#1c1c2e"));   // ground above an unlit one
        QCOMPARE(pixel(img, 224, 10), QStringLiteral("#ffffff"));  // peak at floor(225) - 1
        QCOMPARE(pixel(img, 0, 34), QStringLiteral("#64748b"));    // tick at the left edge
    }

    void empty_list_shows_the_widgets_background() {
        ProgressCanvas cv;
        cv.setStyleSheet(QStringLiteral("background-color:#242438;"));
        ProgressInput in = base_input(&wave_);
        // Too narrow to be laid out, so the shape list is empty although the canvas is then
        // rendered 300 wide. The style sheet colour must appear, not the magenta the image was
        // filled with.
        in.w = 1;
        cv.set_shapes(progress_shapes(in));
        const QImage img = render(cv, 300, PH, 1);
        QCOMPARE(pixel(img, 150, 20), QStringLiteral("#242438"));
    }

    // The window draws the markers of the track in hand: the list's current entry, the
    // playing track's own copy once the list no longer holds it, and none once stopped.
    void window_markers_follow_the_track_in_hand() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        test::AppFixture f(test::make_list(QStringLiteral("FF"), dir.path(), 3.0));
        DJApp &app = *f;
        QVERIFY(app.prog_cv);
        // The window is never shown, so no layout gives the canvas a width; without this the
        // marker positions below would not be known.
        app.prog_cv->resize(W, PH);
        const QString path = app.playlist[0]->path();
        // The cue is placed by time over duration: 1.5 of 3.0 seconds is the middle, x = 205, and
        // the marker starts one pixel before it.
        app.playlist[0]->set_duration(3.0);
        app._cues[path] = {1.5, std::nullopt, std::nullopt, std::nullopt};
        const QString yellow = C("YELLOW");
        auto cue_markers = [&] { return of_color(app.prog_cv->shapes(), yellow).size(); };

        app.current_idx = 0;
        app._draw_progress(0.0);
        QCOMPARE(cue_markers(), size_t(1));
        QCOMPARE(of_color(app.prog_cv->shapes(), yellow).front().x0(), W / 2 - 1);

        app._play();
        // If playback had not started, the next step would be testing the stopped state and not a
        // playing track that has left the list.
        QVERIFY(app.engine->is_active());
        // The list and the index are changed directly, leaving playback alone, so the playing
        // track is the only source left for the markers.
        app.playlist.clear();
        app.current_idx = -1;
        app._draw_progress(0.1);
        QCOMPARE(cue_markers(), size_t(1));

        app._stop();
        // The cue is still stored under its path; it disappears because no track is in hand any
        // more, neither in the list nor playing.
        app._draw_progress(0.0);
        QCOMPARE(cue_markers(), size_t(0));
    }
};

DJ_TEST_MAIN(TestDrawing)
#include "test_drawing.moc"
