// A long soak of the road every track takes: play, the automatic fade at a short fade point,
// the clean-up and the automatic load of the next track, over and over on SDL's dummy driver.
// Meant for the sanitizer build, where any report ends the run with an error. Prints the
// resident memory after the first 100 cycles and at the end, and how far each run of the
// 100 ms tick strayed from its schedule.
//
//   bench_soak               1,000 cycles (about 40 minutes: 0.3 s of play, a 1 s fade, 0.8 s
//                            before the next track loads)
//   bench_soak --cycles N    N cycles
#include "bench_support.h"
#include "../tests/support/scripted_dialogs.h"

#include "app/dj_app.h"
#include "audio/audio_engine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace dj;

namespace {

double rss_mib() {
    long pages = 0, resident = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int cycles_arg(int argc, char **argv, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--cycles") return std::max(101, QByteArray(argv[i + 1]).toInt());
    return fallback;
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress lines show while it runs
    const int cycles = cycles_arg(argc, argv, 1000);
    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication qapp(argc, argv);
    set_dialogs(std::make_unique<test::ScriptedDialogs>());

    Config cfg = DEFAULT_CFG;
    cfg["language"] = "en";
    cfg["auto_next"] = true;
    cfg["fade_duration"] = 1.0;  // the shortest fade the slider offers
    cfg["fade_target"] = 0.3;
    save_config(cfg);

    DJApp app;
    app.show();
    QApplication::processEvents();
    constexpr int TRACKS = 5;
    for (int i = 0; i < TRACKS; ++i) {
        const QString track = home.filePath(QStringLiteral("tone%1.wav").arg(i));
        if (!bench::write_bench_tone(track, 4.0, 300.0 + 60.0 * i)) return 1;
        app.playlist.push_back(TrackEntry::make_file(track, QStringLiteral("tone %1").arg(i)));
    }
    app._refresh_tree();
    app._set_dur(0.3);
    std::vector<double> gaps;
    if (!bench::record_tick_gaps(app, gaps)) {
        std::printf("the tick does not run\n");
        return 1;
    }

    int done = 0, started_idx = 0;
    double rss_at_100 = 0.0, rss_peak_after_100 = 0.0;
    QElapsedTimer cycle_clock, total;
    total.start();
    auto start_cycle = [&](int idx) {
        started_idx = idx;
        app._play_idx(idx);
        cycle_clock.restart();
    };
    start_cycle(0);
    int result = 0;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool idle = !app.engine->is_active() && !app._fading;
        const bool next_loaded = idle && app.current_idx != started_idx;
        // The last track has no next one: go round to the first.
        const bool end_of_list = idle && started_idx == TRACKS - 1 && cycle_clock.elapsed() > 3000;
        if (next_loaded || end_of_list) {
            ++done;
            if (done == 100) rss_at_100 = rss_mib();
            if (done > 100) rss_peak_after_100 = std::max(rss_peak_after_100, rss_mib());
            if (done % 25 == 0) {
                double worst = 0.0;
                long long late = 0;
                for (double g : gaps) {
                    worst = std::max(worst, std::abs(g - 100.0));
                    late += std::abs(g - 100.0) > 20.0 ? 1 : 0;
                }
                std::printf("%5d cycles  %7.1f s  rss %.1f MiB  ticks %zu, worst %.1f ms off, %lld beyond 20 ms\n", done,
                            double(total.elapsed()) / 1000.0, rss_mib(), gaps.size(), worst, late);
            }
            if (done >= cycles) {
                qapp.quit();
                return;
            }
            start_cycle(next_loaded ? app.current_idx : 0);
        } else if (cycle_clock.elapsed() > 15000) {
            std::printf("cycle %d stuck: playing %d, fading %d, current %d\n", done + 1, int(app.engine->is_active()),
                        int(app._fading), app.current_idx);
            result = 1;
            qapp.quit();
        }
    });
    watch.start();
    qapp.exec();

    std::vector<double> off(gaps.size());
    for (size_t i = 0; i < gaps.size(); ++i) off[i] = std::abs(gaps[i] - 100.0);
    std::sort(off.begin(), off.end());
    const auto beyond = std::count_if(off.begin(), off.end(), [](double d) { return d > 20.0; });
    std::printf("cycles %d in %.1f s; history records %zu\n", done, double(total.elapsed()) / 1000.0, app._history.size());
    std::printf("rss after 100 cycles %.1f MiB, highest after that %.1f MiB, at the end %.1f MiB: growth %.2f MiB\n",
                rss_at_100, rss_peak_after_100, rss_mib(), rss_peak_after_100 - rss_at_100);
    if (!off.empty())
        std::printf("ticks %zu: off schedule median %.2f ms, p99 %.2f ms, max %.2f ms; %lld beyond 20 ms\n", off.size(),
                    off[off.size() / 2], off[size_t(double(off.size() - 1) * 0.99)], off.back(), (long long)beyond);
    return result;
}
