// The level meter's share of a tick with a track playing: the simulated level alone,
// the tick's level step (level, peak hold and the meter's picture), and that step with
// the level canvas painted as a frame on screen costs. Target: under 200 us per tick.
#include "bench_support.h"
#include "../tests/support/scripted_dialogs.h"
#include "support/wav_fixture.h"

#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/config.h"
#include "ui/canvases.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

using namespace dj;

int main(int argc, char **argv) {
    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication qapp(argc, argv);
    set_dialogs(std::make_unique<test::ScriptedDialogs>());

    bench::save_window_bench_config();  // no fade during the run
    const QString track = home.filePath(QStringLiteral("tone.wav"));
    if (!bench::write_bench_tone(track, 5.0)) return 1;

    DJApp app;
    app.show();
    QApplication::processEvents();
    app.playlist.push_back(TrackEntry::make_file(track, QStringLiteral("tone")));
    app.current_idx = 0;
    app._play();
    if (!app.engine->is_active()) {
        std::printf("no audio: the engine did not start\n");
        return 1;
    }
    std::printf("level canvas %dx%d\n", app.vu_cv->width(), app.vu_cv->height());
    QImage vu_img(app.vu_cv->size(), QImage::Format_ARGB32_Premultiplied);
    constexpr int N = 20000;
    volatile double sink = 0.0;
    // Vary the mixer volume as a fade would, so the level and the lit segments change.
    int n = 0;
    auto wobble = [&] { Mix_VolumeMusic(int(64 + 63 * std::sin(++n * 0.01))); };
    bench::measure("get_vu", N, [&] {
        wobble();
        sink = sink + app.engine->get_vu();
    });
    bench::measure("level step of the tick (get_vu + peak + draw)", N, [&] {
        wobble();
        app._tick_level_meter();
    });
    bench::measure("level step + level canvas painted", N, [&] {
        wobble();
        app._tick_level_meter();
        app.vu_cv->render(&vu_img);
    });
    std::printf("target: under 200 us per tick for get_vu plus the level drawing (%d ticks each)\n", N);
    app._stop();
    return 0;
}
