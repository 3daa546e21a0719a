// The volume path under a drag: every movement of the slider reaches the engine, the
// label and the configuration file. Shows the cost of one change (and of the file write
// inside it) and the intervals of the 100 ms tick while the slider is dragged across its
// whole range.
#include "bench_support.h"

#include "audio/audio_engine.h"
#include "core/config.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>

#include <cstdio>
#include <thread>

using namespace dj;

int main(int argc, char **argv) {
    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication app(argc, argv);
    Config c = DEFAULT_CFG;
    c["language"] = "en";
    save_config(c);

    DJApp w;
    w.show();
    auto *slider = qobject_cast<StepSlider *>(w.vol_var);
    if (!slider) return 1;

    Config cfg = load_config();
    bench::measure("save_config (one configuration write)", 500, [&] { save_config(cfg); });
    int v = 0;
    bench::measure("one slider movement (_on_vol, with the write)", 500, [&] {
        v = (v + 1) % 101;
        slider->setValue(v);
    });

    // A drag from 0 % to 100 % and back, a movement every 8 ms as a pointer sends them,
    // while the tick runs; repeated so that many ticks fall inside drags.
    std::vector<double> gaps;
    if (!bench::record_tick_gaps(w, gaps)) return 1;
    QElapsedTimer whole;
    whole.start();
    int moves = 0;
    for (int sweep = 0; sweep < 10; ++sweep)
        for (int i = 0; i <= 200; ++i) {
            slider->setValue(i <= 100 ? i : 200 - i);
            ++moves;
            const qint64 until = whole.nsecsElapsed() + 8'000'000;
            while (whole.nsecsElapsed() < until) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        }
    std::sort(gaps.begin(), gaps.end());
    std::printf("%d slider movements over %.1f s: %zu ticks, interval min %.1f ms, median %.1f ms, max %.1f ms "
                "(%s every tick within 20 ms of its schedule)\n",
                moves, whole.elapsed() / 1000.0, gaps.size(), gaps.front(), gaps[gaps.size() / 2], gaps.back(),
                gaps.back() <= 120.0 ? "yes," : "NO,");
    std::printf("volume stored at the end: %.2f\n", load_config()["volume"].get<double>());
    w.on_close();
    return 0;
}
