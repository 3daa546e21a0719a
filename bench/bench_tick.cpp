// The tick with a track playing: what one tick costs (its own work, then with the level
// meter drawn and both canvases painted, as a frame on screen costs), and how punctually
// the 100 ms timer delivers it over a long run.
//
//   bench_tick               cost figures and a 30-second punctuality run
//   bench_tick --minutes 10  the same with a 10-minute run
#include "bench_support.h"
#include "../tests/support/scripted_dialogs.h"
#include "support/wav_fixture.h"

#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/config.h"
#include "ui/canvases.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

using namespace dj;
using Clock = std::chrono::steady_clock;

namespace {

struct Stats {
    double median, p99, max;
};
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[size_t(double(v.size() - 1) * 0.99)], v.back()};
}


}  // namespace

int main(int argc, char **argv) {
    const double minutes = bench::minutes_arg(argc, argv, 0.5);

    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication qapp(argc, argv);
    set_dialogs(std::make_unique<test::ScriptedDialogs>());  // nothing may wait for a click

    bench::save_window_bench_config();  // no fade during the run
    const QString track = home.filePath(QStringLiteral("tone.wav"));
    if (!bench::write_bench_tone(track, 5.0)) return 1;  // the engine clock runs on past the file's end

    DJApp app;
    app.show();
    QApplication::processEvents();
    app.playlist.push_back(TrackEntry::make_file(track, QStringLiteral("tone")));
    app.playlist.back()->set_duration(900.0);
    app.current_idx = 0;
    app._play();
    if (!app.engine->is_active()) {
        std::printf("no audio: the engine did not start\n");
        return 1;
    }
    // A waveform makes the progress picture as heavy as it gets.
    std::vector<double> wave(300);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = 0.5 + 0.5 * std::sin(double(i) * 0.37);
    app._waveform_data = wave;

    std::printf("canvases: progress %dx%d, level %dx%d\n", app.prog_cv->width(), app.prog_cv->height(),
                app.vu_cv->width(), app.vu_cv->height());
    QImage prog_img(app.prog_cv->size(), QImage::Format_ARGB32_Premultiplied);
    QImage vu_img(app.vu_cv->size(), QImage::Format_ARGB32_Premultiplied);
    int n = 0;
    bench::measure("tick", 3000, [&] { app._tick(); });
    bench::measure("tick + level meter drawn", 3000, [&] {
        app._tick();
        app._draw_vu(0.5 + 0.4 * std::sin(++n * 0.3));
    });
    bench::measure("tick + level meter + both canvases painted", 3000, [&] {
        app._tick();
        app._draw_vu(0.5 + 0.4 * std::sin(++n * 0.3));
        app.prog_cv->render(&prog_img);
        app.vu_cv->render(&vu_img);
    });

    // Punctuality of the real timer, with the window's event loop running.
    app._start_tick();
    std::vector<double> gaps;
    if (!bench::record_tick_gaps(app, gaps)) {
        std::printf("tick timer not found\n");
        return 1;
    }
    double end_pos = 0.0;
    bool still_playing = false;
    QTimer::singleShot(int(minutes * 60'000), &qapp, [&] {
        // Read before quitting: quitting closes the window, which stops the engine.
        end_pos = app.engine->get_pos();
        still_playing = app.engine->is_active() && !app.engine->is_paused();
        QCoreApplication::quit();
    });
    std::printf("punctuality run: %.1f minutes ...\n", minutes);
    std::fflush(stdout);
    qapp.exec();

    if (gaps.empty()) return 1;
    const long late = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 120.0; });
    const Stats s = stats(gaps);
    std::printf("ticks %zu, interval median %.2f ms, p99 %.2f ms, max %.2f ms\n", gaps.size() + 1, s.median, s.p99,
                s.max);
    std::printf("late by more than 20 ms: %ld of %zu (%.3f %%)\n", late, gaps.size(),
                100.0 * double(late) / double(gaps.size()));
    std::printf("at the end: %s, engine position %.1f s\n", still_playing ? "playing" : "NOT playing", end_pos);
    return 0;
}
