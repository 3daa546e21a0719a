// Figures for setlist files: loading and saving a 10,000-track setlist through the window's
// own operations (the list redrawn and painted), and a save whose backup rotation runs
// among 1,000 existing backup files.
#include "bench_support.h"
#include "app/dj_app.h"
#include "core/paths.h"
#include "library/setlist.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace dj;

namespace {

const char *const DANCES[] = {"Samba", "Cha-Cha-Cha", "Rumba", "Paso Doble", "Jive",
                              "Valse Lente", "Tango", "Valse Viennoise", "Slow Fox", "Quick Step"};

// An annotated setlist as a DJ prepares it: categories, tempos, colours, some notes and
// dancer names, a folder row now and then.
Playlist annotated(int n, DancerTable &dancers) {
    Playlist pl;
    pl.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        if (i % 500 == 0) pl.push_back(TrackEntry::make_folder(QStringLiteral("/music/heat %1").arg(i), QStringLiteral("heat %1").arg(i)));
        const QString path = QStringLiteral("/music/Compétition/%1 - Été %2.mp3").arg(DANCES[i % 10]).arg(i);
        auto e = TrackEntry::make_file(path, QStringLiteral("%1 n° %2").arg(DANCES[i % 10]).arg(i));
        e->set_text("artist", QStringLiteral("Orquesta %1").arg(i % 37));
        e->set_text("bpm", QString::number(96 + i % 80));
        e->set_text("category", QString::fromUtf8(DANCES[i % 10]));
        if (i % 4 == 0) e->set_text("notes", QStringLiteral("Entrée lente, \"pause\" à 1:10\nFinale %1").arg(i));
        e->set_text("color", i % 3 ? QString() : QStringLiteral("#ff8800"));
        e->set_duration(120.0 + (i % 97) * 0.731);
        e->set_tags_loaded(true);
        pl.push_back(e);
        if (i % 5 == 0) dancers[path] = QStringLiteral("Couple %1").arg(i);
    }
    return pl;
}

double ms_since(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

void report(const char *what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-58s median %7.2f ms   max %7.2f ms   (%zu runs)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

// Until the list has been laid out and painted, as the DJ would see it.
void settle_paint(DJApp &app) {
    QCoreApplication::processEvents();
    app.tree->viewport()->repaint();
}

void bench_large(DJApp &app, test::ScriptedDialogs &dlg, const QString &dir) {
    DancerTable dancers;
    const Playlist pl = annotated(10000, dancers);
    const QString fn = dir + "/large.djsl";
    std::vector<double> save_ms, load_ms;
    for (int run = 0; run < 15; ++run) {
        app.playlist = pl;
        app._dancers = dancers;
        app._setlist_dirty = true;
        QElapsedTimer t;
        t.start();
        app._do_save(fn);
        save_ms.push_back(ms_since(t));

        app.playlist.clear();
        app._refresh_tree();
        settle_paint(app);
        dlg.files.enqueue(fn);
        t.restart();
        app._load_setlist();
        settle_paint(app);
        load_ms.push_back(ms_since(t));
        dlg.calls.clear();
    }
    std::printf("10,000-track setlist: %lld bytes\n", qint64(QFile(fn).size()));
    report("save 10,000 tracks (file, backup, rotation)", save_ms);
    report("load 10,000 tracks (read, check, list redraw and paint)", load_ms);
}

void bench_rotation(DJApp &app, const QString &dir) {
    DancerTable dancers;
    app.playlist = annotated(200, dancers);
    app._dancers = dancers;
    const QString fn = dir + "/gala.djsl";
    const QString backups = home_path(BACKUP_DIR);
    const auto fill = [&](const QString &file_name, int count, int day) {
        for (int i = 0; i < count; ++i) {
            const QDateTime t(QDate(2024, 1, 1).addDays(day), QTime(0, 0).addSecs(i));
            QFile f(backups + "/" + backup_file_name(t, file_name));
            f.open(QIODevice::WriteOnly);
            f.write("{}");
        }
    };
    // Steady state: 990 backups of other setlists and the ten of this one.
    for (int s = 0; s < 99; ++s) fill(QStringLiteral("setlist %1.djsl").arg(s), 10, s);
    fill("gala.djsl", 10, 200);
    std::vector<double> steady;
    for (int run = 0; run < 30; ++run) {
        QElapsedTimer t;
        t.start();
        app._do_save(fn);
        steady.push_back(ms_since(t));
    }
    report("save 200 tracks among 1,000 backups (1 deleted)", steady);

    // The worst case: 1,000 backups of this very setlist, 991 of them to delete.
    std::vector<double> purge;
    for (int run = 0; run < 10; ++run) {
        fill("gala.djsl", 1000, 300 + run);
        QElapsedTimer t;
        t.start();
        app._do_save(fn);
        purge.push_back(ms_since(t));
    }
    report("save 200 tracks, 1,000 own backups (991 deleted)", purge);
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication qapp(argc, argv);
    test::ScriptedDialogs *dlg = test::install_scripted_dialogs();
    DJApp app;
    app._apply_tree_style();
    app.show();
    QTemporaryDir dir;
    bench_large(app, *dlg, dir.path());
    bench_rotation(app, dir.path());
    return 0;
}
