// Figures for the session file of a 1,000-entry annotated playlist: what the UI thread pays
// for a snapshot (bare, and with an evening's history, cues, loop and countdown), what it
// pays for the position record kept twice a second, what the writer thread pays to write
// them, and the punctuality of the 100 ms tick while a track plays, the session is written
// every 5 s and the position record in between.
// Usage: bench_session [--minutes M] (the punctuality run, default 0.5).
#include "bench_support.h"
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/paths.h"
#include "library/session.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QDateTime>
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

    const QByteArray bare = app._session_snapshot(false);
    std::printf("1,000-entry session: %lld bytes\n", qint64(bare.size()));
    bench::measure("serialise on the UI thread (1,000 entries)", 300, [&] { (void)app._session_snapshot(false); });

    // A long evening: 300 plays logged, four cues on 200 files, a loop and a running countdown.
    for (int i = 0; i < 300; ++i)
        app._history.push_back(make_history_record(*app.playlist[size_t(1 + i % 1000)], 95.5, i % 3 == 0,
                                                   QDateTime::currentDateTime()));
    for (int i = 0; i < 200; ++i)
        app._cues[app.playlist[size_t(1 + i)]->path()] = {12.5, 40.0, 61.25, 88.0};
    app._ab_a = 30.0;
    app._ab_b = 45.0;
    app._ab_track = app.playlist[1]->path();
    app._ab_active = true;
    app._event_start = app._now() - 600.0;
    app._event_running = true;
    const QByteArray bytes = app._session_snapshot(false);
    std::printf("with the evening: %lld bytes\n", qint64(bytes.size()));
    bench::measure("serialise with the evening (UI thread)", 300, [&] { (void)app._session_snapshot(false); });
    quint64 seq = 0;
    const QString tone_path = app.playlist[0]->path();
    QByteArray pos_bytes;
    bench::measure("position record (UI thread)", 3000, [&] {
        pos_bytes = session_position_bytes({++seq, tone_path, app.engine ? app.engine->get_pos() : 0.0});
    });
    std::printf("position record: %lld bytes\n", qint64(pos_bytes.size()));
    SessionWriter direct(home.filePath(QStringLiteral("direct.json")));
    bench::measure("atomic write with fsync (writer thread)", 50, [&] { direct.write_final(bytes); });
    SessionWriter direct_pos(home.filePath(QStringLiteral("direct.pos.json")));
    bench::measure("position record write (writer thread)", 50, [&] { direct_pos.write_final(pos_bytes); });

    // Punctuality while playing: the session timer writes every 5 s on its own.
    app.current_idx = 0;
    app._play();
    std::vector<double> gaps;
    if (!bench::record_tick_gaps(app, gaps)) {
        std::printf("tick timer not found\n");
        return 1;
    }
    const quint64 written_before = app._session_writer->written();
    const quint64 pos_before = app._session_pos_writer->written();
    QTimer::singleShot(int(minutes * 60'000), &qapp, [&] { QCoreApplication::quit(); });
    std::printf("punctuality run: %.1f minutes ...\n", minutes);
    std::fflush(stdout);
    qapp.exec();
    app._session_writer->flush();
    app._session_pos_writer->flush();
    const quint64 writes = app._session_writer->written() - written_before;
    const quint64 pos_writes = app._session_pos_writer->written() - pos_before;
    if (gaps.empty()) return 1;
    std::sort(gaps.begin(), gaps.end());
    const long late = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 120.0; });
    std::printf("position records %llu; ", (unsigned long long)pos_writes);
    std::printf("session writes %llu; ticks %zu, interval median %.2f ms, p99 %.2f ms, max %.2f ms, late >20 ms: %ld\n",
                (unsigned long long)writes, gaps.size() + 1, gaps[gaps.size() / 2],
                gaps[size_t(double(gaps.size() - 1) * 0.99)], gaps.back(), late);
    return 0;
}
