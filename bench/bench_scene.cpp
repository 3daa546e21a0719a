// The stage window with a track playing: what one refresh costs (the state record, every
// text and colour, the bar's picture; then with the whole window painted, as a frame on
// the projector costs), and how punctually the main window's 100 ms tick still runs while
// the stage window refreshes every 150 ms beside it.
//
//   bench_scene               cost figures and a 30-second punctuality run
//   bench_scene --minutes 10  the same with a 10-minute run
#include "bench_support.h"
#include "../tests/support/scripted_dialogs.h"
#include "support/wav_fixture.h"

#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/config.h"
#include "ui/canvases.h"
#include "ui/scene_window.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

using namespace dj;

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
    // Every line of the stage window filled, the heaviest picture it shows.
    TrackPtr t = TrackEntry::make_file(track, QStringLiteral("Por una Cabeza"));
    t->set_text("artist", QStringLiteral("Carlos Gardel"));
    t->set_text("category", QStringLiteral("Tango"));
    t->set_text("bpm", QStringLiteral("32"));
    t->set_duration(900.0);
    app.playlist.push_back(t);
    app._dancers[track] = QStringLiteral("Anna & Marc");
    app.current_idx = 0;
    app._play();
    if (!app.engine->is_active()) {
        std::printf("no audio: the engine did not start\n");
        return 1;
    }
    SceneWindow *scene = app._open_scene();
    QApplication::processEvents();
    std::printf("stage window %dx%d, bar %dx%d\n", scene->width(), scene->height(), scene->bar->width(),
                scene->bar->height());

    QImage frame(scene->size(), QImage::Format_ARGB32_Premultiplied);
    bench::measure("scene state record", 3000, [&] { (void)app._get_scene_state(); });
    bench::measure("stage refresh", 3000, [&] { scene->_tick(); });
    // Unchanged texts cost little; a new track changes every line and relays the window.
    int n = 0;
    bench::measure("stage refresh, every text changed", 3000, [&] {
        const bool odd = ++n % 2;
        t->set_text("name", odd ? QStringLiteral("Libertango") : QStringLiteral("Por una Cabeza"));
        t->set_text("artist", odd ? QStringLiteral("Astor Piazzolla") : QStringLiteral("Carlos Gardel"));
        t->set_text("category", odd ? QStringLiteral("Jive") : QStringLiteral("Tango"));
        t->set_text("bpm", odd ? QStringLiteral("176") : QStringLiteral("32"));
        app._dancers[track] = odd ? QStringLiteral("Léa & Tom") : QStringLiteral("Anna & Marc");
        scene->_tick();
    });
    bench::measure("stage refresh + window painted", 300, [&] {
        scene->_tick();
        scene->render(&frame);
    });

    // Punctuality of the main tick, with both windows' event loop running.
    app._start_tick();
    std::vector<double> gaps;
    if (!bench::record_tick_gaps(app, gaps)) {
        std::printf("tick timer not found\n");
        return 1;
    }
    long refreshes = 0;
    QString last_clock;
    QTimer watch;  // counts the stage refreshes by the clock text they write
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (scene->lbl_clock->text() != last_clock) ++refreshes;
        last_clock = scene->lbl_clock->text();
    });
    watch.start(1000);
    bool scene_open = false;
    QTimer::singleShot(int(minutes * 60'000), &qapp, [&] {
        scene_open = app._scene_win && app._scene_win->isVisible();
        QCoreApplication::quit();
    });
    std::printf("punctuality run with the stage window open: %.1f minutes ...\n", minutes);
    std::fflush(stdout);
    qapp.exec();

    if (gaps.empty()) return 1;
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const long late = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 120.0; });
    std::printf("ticks %zu, interval median %.2f ms, p99 %.2f ms, max %.2f ms\n", gaps.size() + 1,
                sorted[sorted.size() / 2], sorted[size_t(double(sorted.size() - 1) * 0.99)], sorted.back());
    std::printf("late by more than 20 ms: %ld of %zu (%.3f %%)\n", late, gaps.size(),
                100.0 * double(late) / double(gaps.size()));
    std::printf("stage window %s at the end; its clock changed in %ld of the run's seconds\n",
                scene_open ? "open" : "CLOSED", refreshes);
    return 0;
}
