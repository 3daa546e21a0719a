// Figures for the session file of a 1,000-entry annotated playlist: what the UI thread pays
// for a snapshot, what the writer thread pays to dump and write it, and the punctuality of
// the 100 ms tick while a track plays and the session is written every 5 s.
// Usage: bench_session [--minutes M] (the punctuality run, default 0.5).
#include "bench_support.h"
#include "app/dj_app.h"
#include "core/paths.h"
#include "library/session.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace dj;

namespace {

const char *const DANCES[] = {"Samba", "Cha-Cha-Cha", "Rumba", "Paso Doble", "Jive",
                              "Valse Lente", "Tango", "Valse Viennoise", "Slow Fox", "Quick Step"};

Playlist annotated(int n, DancerTable &dancers) {
    Playlist pl;
    for (int i = 0; i < n; ++i) {
        const QString path = QStringLiteral("/music/Compétition/%1 - Été %2.mp3").arg(DANCES[i % 10]).arg(i);
        auto e = TrackEntry::make_file(path, QStringLiteral("%1 n° %2").arg(DANCES[i % 10]).arg(i));
        e->set_text("artist", QStringLiteral("Orquesta %1").arg(i % 37));
        e->set_text("bpm", QString::number(96 + i % 80));
        e->set_text("category", QString::fromUtf8(DANCES[i % 10]));
        if (i % 4 == 0) e->set_text("notes", QStringLiteral("Entrée lente, \"pause\" à 1:10\nFinale %1").arg(i));
        e->set_duration(120.0 + (i % 97) * 0.731);
        e->set_tags_loaded(true);
        pl.push_back(e);
        if (i % 5 == 0) dancers[path] = QStringLiteral("Couple %1").arg(i);
    }
    return pl;
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication qapp(argc, argv);
    const double minutes = bench::minutes_arg(argc, argv, 0.5);
    test::install_scripted_dialogs();
    bench::save_window_bench_config();

    DJApp app;
    DancerTable dancers;
    app.playlist = annotated(1000, dancers);
    app._dancers = dancers;
    const QString tone = home.filePath(QStringLiteral("tone.wav"));
    bench::write_bench_tone(tone, minutes * 60.0 + 30.0);
    app.playlist.insert(app.playlist.begin(), TrackEntry::make_file(tone, QStringLiteral("tone")));
    app._refresh_tree();

    const QByteArray bytes = app._session_snapshot(false);
    std::printf("1,000-entry session: %lld bytes\n", qint64(bytes.size()));
    bench::measure("serialise on the UI thread (1,000 entries)", 300, [&] { (void)app._session_snapshot(false); });
    SessionWriter direct(home.filePath(QStringLiteral("direct.json")));
    bench::measure("atomic write with fsync (writer thread)", 50, [&] { direct.write_final(bytes); });

    // Punctuality while playing: the session timer writes every 5 s on its own.
    app.current_idx = 0;
    app._play();
    std::vector<double> gaps;
    if (!bench::record_tick_gaps(app, gaps)) {
        std::printf("tick timer not found\n");
        return 1;
    }
    const quint64 written_before = app._session_writer->written();
    QTimer::singleShot(int(minutes * 60'000), &qapp, [&] { QCoreApplication::quit(); });
    std::printf("punctuality run: %.1f minutes ...\n", minutes);
    std::fflush(stdout);
    qapp.exec();
    app._session_writer->flush();
    const quint64 writes = app._session_writer->written() - written_before;
    if (gaps.empty()) return 1;
    std::sort(gaps.begin(), gaps.end());
    const long late = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 120.0; });
    std::printf("session writes %llu; ticks %zu, interval median %.2f ms, p99 %.2f ms, max %.2f ms, late >20 ms: %ld\n",
                (unsigned long long)writes, gaps.size() + 1, gaps[gaps.size() / 2],
                gaps[size_t(double(gaps.size() - 1) * 0.99)], gaps.back(), late);
    return 0;
}
