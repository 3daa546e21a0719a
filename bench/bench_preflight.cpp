// The pre-event check over 1,000 entries of real, decodable files whose tags are already
// read, while a track plays: how long the whole check takes, and how punctually the
// window's 100 ms tick kept running meanwhile.
//
//   bench_preflight            1,000 entries
//   bench_preflight --entries N
#include "bench_support.h"
#include "../tests/support/scripted_dialogs.h"

#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "library/preflight.h"
#include "ui/preflight_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace dj;

int main(int argc, char **argv) {
    int entries = 1000;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--entries") entries = std::max(1, QByteArray(argv[i + 1]).toInt());

    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication qapp(argc, argv);
    set_dialogs(std::make_unique<test::ScriptedDialogs>());
    bench::save_window_bench_config();

    // Tracks of a usual length in the formats a DJ brings; ffmpeg writes the compressed ones.
    const QString wav = home.filePath(QStringLiteral("src.wav"));
    if (!bench::write_bench_tone(wav, 150.0)) return 1;
    QStringList sources{wav};
    for (const char *ext : {"flac", "ogg", "mp3", "m4a"}) {
        const QString out = home.filePath(QStringLiteral("src.") + QLatin1String(ext));
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-y"),
                                            QStringLiteral("-i"), wav, out});
        if (ff.waitForFinished(120000) && ff.exitCode() == 0 && QFile::exists(out)) sources << out;
        else std::printf("no %s source (ffmpeg missing?), left out\n", ext);
    }
    // Each entry a file of its own, as a real playlist has: links to the sources.
    Playlist list;
    for (int i = 0; i < entries; ++i) {
        const QString &src = sources[i % sources.size()];
        const QString link = home.filePath(QStringLiteral("t%1.%2").arg(i).arg(QFileInfo(src).suffix()));
        if (!QFile::link(src, link)) return 1;
        TrackPtr e = TrackEntry::make_file(link, QStringLiteral("t%1").arg(i));
        e->set_duration(150.0);
        e->set_tags_loaded(true);
        e->set_text("category", QStringLiteral("Jive"));
        e->set_text("bpm", QStringLiteral("172"));
        list.push_back(e);
    }

    DJApp app;
    app.show();
    QApplication::processEvents();
    app.playlist = list;
    app._refresh_tree();
    app.current_idx = 0;
    app.fade_target = 120.0;
    app._play();
    if (!app.engine->is_active()) std::printf("no audio: the tick runs without a playing track\n");

    std::vector<double> gaps;
    const bool ticking = bench::record_tick_gaps(app, gaps);
    // Let the tick settle before the check starts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    gaps.clear();

    QElapsedTimer t;
    t.start();
    PreflightWindow *w = app._open_preflight();
    while (!(w->check() && w->check()->done())) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = double(t.nsecsElapsed()) / 1e9;

    std::printf("pre-event check: %d entries (%lld formats) in %.2f s, %lld problem(s), %d thread(s)\n", entries,
                static_cast<long long>(sources.size()), seconds,
                static_cast<long long>(w->check()->problems().size()), std::clamp(QThread::idealThreadCount(), 2, 4));
    if (ticking && !gaps.empty()) {
        std::sort(gaps.begin(), gaps.end());
        double late = 0.0;
        for (double g : gaps) late = std::max(late, g - 100.0);
        std::printf("tick meanwhile: %zu ticks, gap median %.1f ms, p99 %.1f ms, max %.1f ms (max lateness %.1f ms)\n",
                    gaps.size(), gaps[gaps.size() / 2], gaps[size_t(double(gaps.size() - 1) * 0.99)], gaps.back(),
                    late);
    } else {
        std::printf("tick meanwhile: not measured (the tick did not run)\n");
    }
    std::printf("target: under 5 s -> %s\n", seconds < 5.0 ? "met" : "MISSED");
    w->close();
    app.close();
    return 0;
}
