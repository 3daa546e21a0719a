// How punctual the window's 100 ms tick stays while a folder is listed into the playlist:
// folders of 10,000 and 100,000 empty files, with the tag reading
// off (a helper that does not exist) and on, each loaded several times in a row. Also the
// time from the load until the playlist and the list's rows are whole.
//
//   bench_listing            every case
//   bench_listing --quick    the 10,000-file cases only
//   bench_listing --playing  the same while a track from another folder plays
//   bench_listing --case N   only the N-th case (0 to 3)
//
// It uses only what any version of the window has (_load_folder, the playlist, the model,
// the tag pool's settings and the tick), so it measures an older build the same way.
#include "bench_support.h"
#include "support/scripted_dialogs.h"

#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "library/folder_listing.h"
#include "library/meta_loader.h"
#include "ui/dialogs.h"
#include "ui/track_list_model.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace dj;

namespace {

const char *const EXTS[] = {".mp3", ".wav", ".flac", ".ogg", ".m4a"};
const char *const WORDS[] = {"Jive", "Samba", "Rumba", "Tango", "Valse", "Quick", "Slow", "Fox", "Paso", "Doble",
                             "Cha", "Night", "Love", "Time", "Dance", "Fire", "Moon", "Río", "Été", "Танго"};

bool make_folder(const QString &dir, int n) {
    if (!QDir().mkpath(dir)) return false;
    for (int i = 0; i < n; ++i) {
        // Shuffled against the listing's order, so the sort has work to do.
        const int k = int((qint64(i) * 7919) % n);
        QFile f(dir + QStringLiteral("/%1 %2 - %3%4").arg(WORDS[k % 20], WORDS[(k / 20) % 20]).arg(k).arg(EXTS[k % 5]));
        if (!f.open(QIODevice::WriteOnly)) return false;
        if (i % 1000 == 0) QDir().mkpath(dir + QStringLiteral("/dir %1").arg(k));
    }
    return true;
}

double percentile(const std::vector<double> &sorted, double q) {
    return sorted[size_t(double(sorted.size() - 1) * q)];
}

// Runs the event loop until `done` holds, checking every 2 ms; false after `ms`. A plain
// event loop: QTest::qWait sleeps between its turns, which would delay the tick itself.
bool run_until(const std::function<bool()> &done, int ms) {
    if (done()) return true;
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    bool ok = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        ok = done();
        if (ok || t.elapsed() > ms) loop.quit();
    });
    poll.start(2);
    loop.exec();
    return ok;
}

void run_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The tick's intervals beside the goal: 99.9 % within 20 ms of time, none later than 50 ms.
void print_gaps(const char *when, std::vector<double> v) {
    if (v.empty()) {
        std::printf("  %s: no tick ran\n", when);
        return;
    }
    std::sort(v.begin(), v.end());
    const auto late_over = [&](double ms) {
        return long(std::count_if(v.begin(), v.end(), [ms](double g) { return g - 100.0 > ms; }));
    };
    const long over20 = late_over(20.0), over50 = late_over(50.0);
    std::printf("  %s: ticks %zu, interval median %.1f ms, p99.9 %.1f ms (goal <= 120 ms), max %.1f ms "
                "(goal <= 150 ms)\n",
                when, v.size(), v[v.size() / 2], percentile(v, 0.999), v.back());
    std::printf("    late by more than 20 ms: %ld (%.2f %%, goal <= 0.1 %%); by more than 50 ms: %ld (goal 0)\n",
                over20, 100.0 * double(over20) / double(v.size()), over50);
}

struct Case {
    const char *what;
    int files;
    bool reading;
    int loads;
};

// Loads `folder` `loads` times (alternating with `other`, so each load replaces a list),
// recording the tick's intervals from each load until its list is whole, and apart from
// those, until the tag reading and the session write that follow are over.
void run_case(DJApp &app, std::vector<double> &gaps, const Case &c, const QString &folder, const QString &other) {
    app._meta_pool->settings.helper_path =
        c.reading ? QString() : QStringLiteral("/nonexistent/dj-tagreader");  // off: the helper cannot start
    std::vector<double> mine, after, whole_ms;
    const FolderListing listings[2] = {list_folder(folder), list_folder(other)};
    for (int round = 0; round < c.loads; ++round) {
        const QString dir = round % 2 == 0 ? folder : other;
        const size_t expected = listings[round % 2].entries.size();
        const QString first_path = listings[round % 2].entries.front()->path();
        run_for(300);  // the previous load's aftermath settles
        const size_t from = gaps.size();
        QElapsedTimer t;
        t.start();
        app._load_folder(dir);
        const bool ok = run_until(
            [&] {
                return app.playlist.size() == expected && app.playlist.front()->path() == first_path &&
                       size_t(app.tree_model->rowCount()) == expected;
            },
            120'000);
        whole_ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!ok) std::printf("  load %d: the list did not become whole within 120 s\n", round + 1);
        // Ticks that ran before the list was whole count as during the listing; the one
        // after it already carries the session write and the tag reading's start.
        const size_t whole = gaps.size();
        // What follows the listing: the tag reading (it starts 50 ms after the list is whole)
        // and the session write. Counted apart, and over before the next load begins.
        run_for(200);
        run_until([&] { return app._meta_pool->running() == 0; }, 120'000);
        run_for(1500);
        mine.insert(mine.end(), gaps.begin() + std::ptrdiff_t(from), gaps.begin() + std::ptrdiff_t(whole));
        after.insert(after.end(), gaps.begin() + std::ptrdiff_t(whole), gaps.end());
    }
    app._meta_stop_flag->store(true);
    app._meta_pool->wait_all(30'000);

    std::printf("%s, %d loads:\n", c.what, c.loads);
    print_gaps("while listed", mine);
    print_gaps("after, until the tags are read and the session written", after);
    std::sort(whole_ms.begin(), whole_ms.end());
    std::printf("  list whole after: median %.0f ms, max %.0f ms (%zu entries)\n", whole_ms[whole_ms.size() / 2],
                whole_ms.back(), listings[0].entries.size());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    bool quick = false, playing = false;
    int only = -1;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--case" && i + 1 < argc) only = QByteArray(argv[i + 1]).toInt();
        if (QByteArray(argv[i]) == "--quick") quick = true;
        if (QByteArray(argv[i]) == "--playing") playing = true;
    }

    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication qapp(argc, argv);
    set_dialogs(std::make_unique<test::ScriptedDialogs>());  // nothing may wait for a click
    bench::save_window_bench_config();

    const QString music = home.filePath(QStringLiteral("music"));
    std::printf("writing the folders ...\n");
    std::fflush(stdout);
    const QString small_a = music + QStringLiteral("/a10k"), small_b = music + QStringLiteral("/b10k");
    const QString big_a = music + QStringLiteral("/a100k"), big_b = music + QStringLiteral("/b100k");
    if (!make_folder(small_a, 10'000) || !make_folder(small_b, 10'000)) return 1;
    if (!quick && only != 0 && only != 1 && (!make_folder(big_a, 100'000) || !make_folder(big_b, 100'000))) return 1;
    const QString track = home.filePath(QStringLiteral("tone.wav"));
    if (playing && !bench::write_bench_tone(track, 240.0)) return 1;

    DJApp app;
    app.resize(1280, 800);
    app.show();
    QApplication::processEvents();
    if (playing) {
        // A track from another folder plays throughout: the tick does its full work.
        app.playlist.push_back(TrackEntry::make_file(track, QStringLiteral("tone")));
        app.playlist.back()->set_duration(3600.0);
        app.current_idx = 0;
        app._play();
        if (!app.engine->is_active()) {
            std::printf("no audio: the engine did not start\n");
            return 1;
        }
    }
    app._start_tick();
    std::vector<double> gaps;
    if (!bench::record_tick_gaps(app, gaps)) {
        std::printf("tick timer not found\n");
        return 1;
    }

    // The reference: the same window and track with no load at all.
    {
        const size_t from = gaps.size();
        run_for(5000);
        std::vector<double> idle(gaps.begin() + std::ptrdiff_t(from), gaps.end());
        std::sort(idle.begin(), idle.end());
        if (!idle.empty())
            std::printf("no load (reference): ticks %zu, interval median %.1f ms, p99.9 %.1f ms, max %.1f ms\n",
                        idle.size(), idle[idle.size() / 2], percentile(idle, 0.999), idle.back());
    }
    const Case cases[] = {
        {"10,000 files, tag reading off", 10'000, false, 10},
        {"10,000 files, tag reading on", 10'000, true, 6},
        {"100,000 files, tag reading off", 100'000, false, 4},
        {"100,000 files, tag reading on", 100'000, true, 3},
    };
    for (int k = 0; k < 4; ++k) {
        const Case &c = cases[k];
        if ((quick && c.files > 10'000) || (only >= 0 && k != only)) continue;
        const bool big = c.files > 10'000;
        run_case(app, gaps, c, big ? big_a : small_a, big ? big_b : small_b);
    }
    if (playing) std::printf("at the end: %s\n", app.engine->is_active() ? "playing" : "NOT playing");
    app.engine->stop();
    return 0;
}
