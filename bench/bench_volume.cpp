// The volume path under a drag: every movement of the slider reaches the engine, the
// label and the configuration file. Shows the cost of one change (and of the file write
// inside it), a drag of 50 steps as a pointer sends them (the time each movement holds the
// user-interface thread, and how long after the last one its value is on disk), and the
// intervals of the 100 ms tick while the slider is dragged across its whole range.
#include "bench_support.h"

#include "audio/audio_engine.h"
#include "core/config.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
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
    bench::measure("one slider movement (_on_vol and its save)", 500, [&] {
        v = (v + 1) % 101;
        slider->setValue(v);
    });

    // A drag of 50 steps, a movement every 8 ms, repeated: the user-interface thread's time
    // per movement, and the time from the last movement until the file holds its value.
    {
        std::vector<double> per_move, to_disk;
        for (int drag = 0; drag < 10; ++drag) {
            const int from = drag % 2 == 0 ? 20 : 70;
            const int dir = drag % 2 == 0 ? 1 : -1;
            QElapsedTimer clock;
            clock.start();
            int last = from;
            for (int i = 1; i <= 50; ++i) {
                last = from + dir * i;
                QElapsedTimer one;
                one.start();
                slider->setValue(last);
                per_move.push_back(double(one.nsecsElapsed()) / 1e6);
                const qint64 until = clock.nsecsElapsed() + 8'000'000;
                while (clock.nsecsElapsed() < until) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
            }
            const double wanted = last / 100.0;
            QElapsedTimer since_last;
            since_last.start();
            bool stored = false;
            while (since_last.elapsed() < 5000 && !stored) {
                // Read as it is: load_config would remove the temporary file of a write under way.
                QFile file(config_path());
                stored = file.open(QIODevice::ReadOnly) &&
                         std::abs(cfg_double(parse_config(file.readAll()), "volume") - wanted) < 1e-9;
                if (!stored) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            }
            to_disk.push_back(stored ? double(since_last.nsecsElapsed()) / 1e6 : 1e9);
            // Quiet for a while between drags, as between two of the DJ's gestures.
            const qint64 quiet = clock.nsecsElapsed() + 600'000'000;
            while (clock.nsecsElapsed() < quiet) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        std::sort(per_move.begin(), per_move.end());
        std::sort(to_disk.begin(), to_disk.end());
        std::printf("drag of 50 steps, UI thread per movement: median %.2f ms, worst %.2f ms (goal: worst <= 2 ms) %s\n",
                    per_move[per_move.size() / 2], per_move.back(), per_move.back() <= 2.0 ? "met" : "NOT MET");
        std::printf("last value of a drag on disk after: median %.1f ms, worst %.1f ms (goal <= 500 ms) %s\n",
                    to_disk[to_disk.size() / 2], to_disk.back(), to_disk.back() <= 500.0 ? "met" : "NOT MET");
    }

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
    // Closed straight after a movement: the value is on disk when the close returns.
    slider->setValue(37);
    w.on_close();
    const double at_close = load_config()["volume"].get<double>();
    std::printf("volume on disk when the close returns: %.2f (goal 0.37) %s\n", at_close,
                std::abs(at_close - 0.37) < 1e-9 ? "met" : "NOT MET");
    return 0;
}
