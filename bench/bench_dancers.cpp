// Figures for the dancer table on the user-interface thread: the `dancers` member alone, the
// text of a setlist save and of a session snapshot, for tables of 1,000 to 125,000 names;
// then what a save of the window costs its UI thread when the file work runs on the writer
// thread, and how long the tick waits meanwhile.
#include "bench_support.h"
#include "app/dj_app.h"
#include "core/paths.h"
#include "library/session.h"
#include "library/setlist.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace dj;

namespace {

const char *const DANCES[] = {"Samba", "Cha-Cha-Cha", "Rumba", "Paso Doble", "Jive",
                              "Valse Lente", "Tango", "Valse Viennoise", "Slow Fox", "Quick Step"};

// `tracks` annotated entries; the first `names` of them (and paths beyond the list, when
// there are more names than tracks) have a dancer.
Playlist annotated(int tracks, int names, DancerTable &dancers) {
    Playlist pl;
    pl.reserve(size_t(tracks));
    for (int i = 0; i < std::max(tracks, names); ++i) {
        const QString path = QStringLiteral("/music/Compétition/%1 - Été %2.mp3").arg(DANCES[i % 10]).arg(i);
        if (i < names) dancers[path] = QStringLiteral("Couple %1 & %2").arg(i).arg(i + 1);
        if (i >= tracks) continue;
        auto e = TrackEntry::make_file(path, QStringLiteral("%1 n° %2").arg(DANCES[i % 10]).arg(i));
        e->set_text("artist", QStringLiteral("Orquesta %1").arg(i % 37));
        e->set_text("bpm", QString::number(96 + i % 80));
        e->set_text("category", QString::fromUtf8(DANCES[i % 10]));
        if (i % 4 == 0) e->set_text("notes", QStringLiteral("Entrée lente, \"pause\" à 1:10\nFinale %1").arg(i));
        e->set_duration(120.0 + (i % 97) * 0.731);
        e->set_tags_loaded(true);
        pl.push_back(e);
    }
    return pl;
}

void print_ms(const char *what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-62s median %8.3f ms   max %8.3f ms   (%zu runs)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

template <typename F>
void time_ms(const char *what, int runs, F step) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        step();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    print_ms(what, ms);
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication qapp(argc, argv);
    test::install_scripted_dialogs();
    bench::save_window_bench_config();
    DJApp app;

    for (const int names : {1000, 5000, 10000, 125000}) {
        DancerTable dancers;
        const Playlist pl = annotated(1000, names, dancers);
        app.playlist = pl;
        app._dancers = dancers;
        const int runs = names > 20000 ? 5 : 30;
        char what[96];
        std::snprintf(what, sizeof what, "dancers member, %d names", names);
        time_ms(what, runs, [&] { (void)dancers_json(dancers); });
        std::snprintf(what, sizeof what, "save text, 1,000 tracks + %d names", names);
        time_ms(what, runs, [&] { (void)setlist_document("Gala", pl, dancers, saved_stamp_now()); });
        std::snprintf(what, sizeof what, "session snapshot text, 1,000 tracks + %d names", names);
        time_ms(what, runs, [&] { (void)app._session_snapshot(false); });
    }
    {
        DancerTable dancers;
        const Playlist pl = annotated(10000, 10000, dancers);
        app.playlist = pl;
        app._dancers = dancers;
        time_ms("save text, 10,000 tracks + 10,000 names", 15,
                [&] { (void)setlist_document("Gala", pl, dancers, saved_stamp_now()); });
        time_ms("session snapshot text, 10,000 tracks + 10,000 names", 15, [&] { (void)app._session_snapshot(false); });

        // A save of the window: the UI thread makes the text and waits for the writer thread
        // with its event loop running; a 10 ms timer stands for the tick and counts its gaps.
        const QString fn = home.filePath(QStringLiteral("gala.djsl"));
        QTimer beat;
        QElapsedTimer since;
        double worst_gap = 0.0;
        beat.setInterval(10);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            worst_gap = std::max(worst_gap, double(since.nsecsElapsed()) / 1e6);
            since.restart();
        });
        std::vector<double> total, gaps;
        for (int run = 0; run < 10; ++run) {
            app._setlist_dirty = true;
            beat.start();
            since.start();
            QCoreApplication::processEvents();
            worst_gap = 0.0;
            QElapsedTimer t;
            t.start();
            app._do_save(fn);
            total.push_back(double(t.nsecsElapsed()) / 1e6);
            gaps.push_back(worst_gap);
            beat.stop();
        }
        print_ms("window save, 10,000 tracks + names (text, write, backups)", total);
        print_ms("  longest gap of a 10 ms timer during that save", gaps);
    }
    return 0;
}
